import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

// One script and one style sheet: the native build embeds whatever lands in
// dist/, and index.html names the files, so hashes in the names are fine.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    // The one script is about 770 kB (React, Radix, TanStack Query and every screen). It comes out of
    // the program's own memory, never over a network, so the 500 kB default, made for pages loaded
    // from a server, does not fit: the limit is 1 MB, which a script that grew this much past the
    // screens it has should still meet.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // CI machines may be small and busy: a slow render is not a failure.
    testTimeout: 20_000,
  },
});
