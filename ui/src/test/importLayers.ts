// The import direction of the web application: a file imports only its own layer and the layers
// below it, lowest first lib (with the generated command contract beside it), hooks, components,
// features, app (with main.tsx). A feature may use another feature's exports; nothing imports up.
// Tests and this test kit (src/test/) may import any layer; no application file imports the kit.
import { readdirSync, readFileSync } from 'node:fs';
import { join, posix, relative, sep } from 'node:path';

export const LAYERS = ['lib', 'hooks', 'components', 'features', 'app'] as const;

const KIT = 'test';

/** The layer of a path under src/ ("features/x/y.tsx"), or null for a folder that is none. */
function layerOf(path: string): string | null {
  const first = path.split('/')[0];
  if (first === 'generated') return 'lib';
  if (first === 'main.tsx') return 'app';
  return (LAYERS as readonly string[]).includes(first) || first === KIT ? first : null;
}

// Every module named by an import or export statement or a dynamic import, with its line.
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]/g;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

/** The faults of the tree under srcDir, one line each: "src/<file>:<line>: <what>". */
export function importFaults(srcDir: string): string[] {
  const faults: string[] = [];
  for (const file of sourceFiles(srcDir)) {
    const path = relative(srcDir, file).split(sep).join('/');
    if (/\.test\.tsx?$/.test(path)) continue;
    const layer = layerOf(path);
    if (layer === KIT) continue;
    const where = (line: number) => `src/${path}:${line}`;
    if (layer === null) {
      if (path.includes('/')) faults.push(`${where(1)}: its folder is not a layer`);
      continue;
    }
    readFileSync(file, 'utf8').split('\n').forEach((text, i) => {
      for (const match of text.matchAll(SPECIFIER)) {
        const source = match[1];
        let target: string;
        if (source.startsWith('@/')) target = source.slice(2);
        else if (source.startsWith('.')) target = posix.normalize(posix.join(posix.dirname(path), source));
        else continue; // a package
        if (target.startsWith('..')) {
          faults.push(`${where(i + 1)}: ${layer} imports ${source}, outside src/`);
          continue;
        }
        const to = layerOf(target);
        if (to === KIT) faults.push(`${where(i + 1)}: ${layer} imports ${source}, of the test kit`);
        else if (to !== null && LAYERS.indexOf(to as never) > LAYERS.indexOf(layer as never))
          faults.push(`${where(i + 1)}: ${layer} imports ${source}, of the higher layer ${to}`);
      }
    });
  }
  return faults;
}
