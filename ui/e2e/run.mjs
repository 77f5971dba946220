// The browser journeys: plain node, each suite in its own browser host with its own test
// relay, from a first run on a fresh data folder. Within a suite each journey continues
// from the one before it.
//   DORVANE_BIN=... DORVANE_TEST_RELAY=... npm run e2e [suite ...]
import { journeys as frameJourneys } from './journeys.mjs';
import { pipelineJourneys } from './pipeline.journeys.mjs';
import { peopleJourneys, peopleOptions } from './people.mjs';
import { workJourneys } from './work.mjs';
import { devicesJourneys } from './devices.mjs';
import { teamJourneys } from './team.mjs';
import { layoutJourneys } from './layout.mjs';
import { noRelayJourneys } from './norelay.mjs';
import { tabsJourneys } from './tabs.mjs';
import { relayTlsJourneys } from './relaytls.mjs';
import { startSession } from './harness.mjs';

const SUITES = {
  // The pipeline journeys follow the frame's, in the same signed-in session.
  frame: { journeys: [...frameJourneys, ...pipelineJourneys], options: {} },
  people: { journeys: peopleJourneys, options: peopleOptions },
  work: { journeys: workJourneys, options: {} },
  devices: { journeys: devicesJourneys, options: {} },
  team: { journeys: teamJourneys, options: {} },
  layout: { journeys: layoutJourneys, options: {} },
  // The default build: no relay address set.
  norelay: { journeys: noRelayJourneys, options: { noRelay: true } },
  // Several tabs and a page on another port, in one browser.
  tabs: { journeys: tabsJourneys, options: {} },
  // A relay on a CA of its own, stopped and started again.
  relaytls: { journeys: relayTlsJourneys, options: { tlsRelay: true } },
};
const chosen = process.argv.slice(2);
const names = chosen.length > 0 ? chosen : Object.keys(SUITES);

let failed = 0;
let passed = 0;
for (const name of names) {
  const suite = SUITES[name];
  if (!suite) throw new Error(`no journey suite "${name}" (have: ${Object.keys(SUITES).join(', ')})`);
  const session = await startSession(suite.options);
  try {
    for (const [journey, run] of suite.journeys) {
      const started = Date.now();
      try {
        await run(session);
        passed++;
        console.log(`ok   ${name}: ${journey} (${Date.now() - started} ms)`);
      } catch (e) {
        failed++;
        console.log(`FAIL ${name}: ${journey}\n     ${String(e?.stack ?? e).split('\n').join('\n     ')}`);
        if (process.env.DORVANE_E2E_SHOTS) {
          const file = `${process.env.DORVANE_E2E_SHOTS}/${name}_${journey.replace(/\W+/g, '_')}.png`;
          await session.page.screenshot({ path: file }).catch(() => undefined);
        }
        break; // later journeys build on earlier ones
      }
    }
    if (session.pageErrors.length > 0) {
      failed++;
      console.log(`FAIL ${name}: page errors:\n     ${session.pageErrors.join('\n     ')}`);
    }
  } finally {
    await session.close();
  }
}
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
