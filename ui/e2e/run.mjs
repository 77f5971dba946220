// The browser journeys: plain node, one browser host with the test relay per suite.
//   DORVANE_BIN=... DORVANE_TEST_RELAY=... npm run e2e [suite ...]
// Within a suite each journey continues from the one before it; every suite starts
// from a first run on a fresh data folder.
import { journeys } from './journeys.mjs';
import { workJourneys } from './work.mjs';
import { startSession } from './harness.mjs';

const SUITES = { frame: journeys, work: workJourneys };
const chosen = process.argv.slice(2);
const names = chosen.length > 0 ? chosen : Object.keys(SUITES);

let failed = 0;
let passed = 0;
for (const suite of names) {
  const list = SUITES[suite];
  if (!list) throw new Error(`no journey suite "${suite}" (have: ${Object.keys(SUITES).join(', ')})`);
  const session = await startSession();
  try {
    for (const [name, run] of list) {
      const started = Date.now();
      try {
        await run(session);
        passed++;
        console.log(`ok   ${suite}: ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        failed++;
        console.log(`FAIL ${suite}: ${name}\n     ${String(e?.stack ?? e).split('\n').join('\n     ')}`);
        if (process.env.DORVANE_E2E_SHOTS) {
          await session.page.screenshot({ path: `${process.env.DORVANE_E2E_SHOTS}/${suite}_${name.replace(/\W+/g, '_')}.png` }).catch(() => undefined);
        }
        break; // later journeys build on earlier ones
      }
    }
    if (session.pageErrors.length > 0) {
      failed++;
      console.log(`FAIL ${suite}: page errors:\n     ${session.pageErrors.join('\n     ')}`);
    }
  } finally {
    await session.close();
  }
}
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
