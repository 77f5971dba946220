// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { importFaults } from './importLayers';

const scratch: string[] = [];
afterEach(() => scratch.splice(0).forEach((dir) => rmSync(dir, { recursive: true, force: true })));

/** A scratch src/ with one module per layer and one file holding the given line. */
function treeWith(file: string, line: string): string {
  const src = mkdtempSync(join(tmpdir(), 'import-layers-'));
  scratch.push(src);
  const files: Record<string, string> = {
    'lib/low.ts': 'export const low = 1;\n',
    'hooks/use.ts': "import { low } from '@/lib/low';\nexport const use = low;\n",
    'components/Box.tsx': "import { use } from '@/hooks/use';\nexport const Box = use;\n",
    'features/a/Page.tsx': "import { Box } from '@/components/Box';\nexport const Page = Box;\n",
    'features/b/Other.tsx': "import { Page } from '@/features/a/Page';\nexport const Other = Page;\n",
    'app/routes.tsx': "import { Page } from '@/features/a/Page';\nexport const routes = [Page];\n",
    'test/kit.ts': "import { routes } from '@/app/routes';\nexport const kit = routes;\n",
  };
  files[file] = (files[file] ?? '') + line + '\n';
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(src, path)), { recursive: true });
    writeFileSync(join(src, path), text);
  }
  return src;
}

describe('import direction', () => {
  it('holds in the application as it stands', () => {
    const src = join(dirname(fileURLToPath(import.meta.url)), '..');
    expect(importFaults(src)).toEqual([]);
  });

  it.each([
    ['a feature importing a layer below', 'features/a/Page.tsx', "import { low } from '../../lib/low';", null],
    ['a test importing the app and the kit', 'features/a/Page.test.tsx', "import { kit } from '@/test/kit';", null],
    ['a package', 'lib/low.ts', "import { useState } from 'react';", null],
    ['a component importing a feature', 'components/Box.tsx', "import { Page } from '@/features/a/Page';",
      'src/components/Box.tsx:3: components imports @/features/a/Page, of the higher layer features'],
    ['lib importing hooks by a relative path', 'lib/low.ts', "export { use } from '../hooks/use';",
      'src/lib/low.ts:2: lib imports ../hooks/use, of the higher layer hooks'],
    ['a feature importing the app', 'features/b/Other.tsx', "import { routes } from '@/app/routes';",
      'src/features/b/Other.tsx:3: features imports @/app/routes, of the higher layer app'],
    ['hooks loading a component on demand', 'hooks/use.ts', "const later = () => import('@/components/Box');",
      'src/hooks/use.ts:3: hooks imports @/components/Box, of the higher layer components'],
    ['a screen importing the test kit', 'features/a/Page.tsx', "import { kit } from '@/test/kit';",
      'src/features/a/Page.tsx:3: features imports @/test/kit, of the test kit'],
  ])('%s', (_name, file, line, fault) => {
    expect(importFaults(treeWith(file, line))).toEqual(fault === null ? [] : [fault]);
  });
});
