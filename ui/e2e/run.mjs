// The browser journeys: plain node, one browser host with the test relay.
//   DORVANE_BIN=... DORVANE_TEST_RELAY=... npm run e2e
import { journeys } from './journeys.mjs';
import { startSession } from './harness.mjs';

const session = await startSession();
let failed = 0;
try {
  for (const [name, run] of journeys) {
    const started = Date.now();
    try {
      await run(session);
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}\n     ${String(e?.stack ?? e).split('\n').join('\n     ')}`);
      if (process.env.DORVANE_E2E_SHOTS) {
        await session.page.screenshot({ path: `${process.env.DORVANE_E2E_SHOTS}/${name.replace(/\W+/g, '_')}.png` }).catch(() => undefined);
      }
      break; // later journeys build on earlier ones
    }
  }
  if (session.pageErrors.length > 0) {
    failed++;
    console.log(`FAIL page errors:\n     ${session.pageErrors.join('\n     ')}`);
  }
} finally {
  await session.close();
}
console.log(failed === 0 ? `e2e: all ${journeys.length} journeys passed` : `e2e: ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
