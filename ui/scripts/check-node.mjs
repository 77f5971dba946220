// Run before the tests, the build and the journeys: their tools need Node.js 20.19 or later and,
// on an older one (Debian 12's own is 18), fail deep inside with a message about a missing export.
// This says at once which Node.js runs and how to reach the one the setup brought.
// Plain JavaScript that every Node.js still in use can read.
const NEEDED = [20, 19];
const [major, minor] = process.versions.node.split('.').map(Number);
if (major < NEEDED[0] || (major === NEEDED[0] && minor < NEEDED[1])) {
  process.stderr.write(
    `The web application's tools need Node.js ${NEEDED.join('.')} or later, but this is Node.js ` +
      `${process.versions.node} (${process.execPath}). From the checkout's root, run ` +
      '". scripts/node_env.sh" (it puts the Node.js that scripts/setup.sh brought into .node/ first on PATH) ' +
      'and try again.\n',
  );
  process.exit(1);
}
