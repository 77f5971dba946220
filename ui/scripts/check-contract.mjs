// Runs before `npm run build`: the hooks compile against the command contract that the CMake
// build writes from the native command table. Without it tsc would only say that a module is
// missing; this says where it comes from.
import { existsSync } from 'node:fs';

const contract = new URL('../src/generated/commands.ts', import.meta.url);
if (!existsSync(contract)) {
  console.error(
    'ui/src/generated/commands.ts is missing: it is written from the native command table by the CMake build.\n' +
      'Run the CMake build (cmake --preset asan && cmake --build --preset asan), which builds this web application\n' +
      'too, or write the file alone: cmake --build --preset asan --target command-contract-file.',
  );
  process.exit(1);
}
