// Starts what a browser journey needs: the test relay, the browser host on a
// fresh data folder, and Debian's Chromium through playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import http from 'node:http';
import { chromium } from 'playwright-core';

const CHROMIUM = process.env.DORVANE_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the built program (see ui/FRAME.md)`);
  return value;
}

// Starts a program and resolves with it and the first line it prints.
function startWithFirstLine(command, args, env, what) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => {
      stderr += d;
      if (process.env.DORVANE_E2E_VERBOSE) process.stderr.write(`[${what}] ${d}`);
    });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${what} printed no address within 20 s: ${stderr}`));
    }, 20_000);
    child.once('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended (${code}) before printing its address: ${stderr}`));
    });
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({ child, line: line.trim() });
    });
  });
}

function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

/** One request with exactly the headers given (Host included), answered as {status, headers, body}. */
export function rawRequest(url, { method = 'GET', headers = {}, body } = {}) {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: u.hostname, port: u.port, path: u.pathname + u.search, method, headers, setHost: !('Host' in headers) },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/**
 * Starts relay (unless one is given, or `noRelay` asks for none), host and browser. Resolves with
 * { page, context, origin, openUrl, relay, openedUrlsFile, pageErrors, close }.
 * `dialogFile` is the path the host's file dialog answers. Without a relay the host runs as the
 * default build does: no relay address at all.
 */
export async function startSession({ relay: sharedRelay, dialogFile, noRelay = false } = {}) {
  const bin = need('DORVANE_BIN');
  const relayBin = need('DORVANE_TEST_RELAY');
  const dir = mkdtempSync(join(tmpdir(), 'dorvane-e2e-'));
  const cleanup = [];
  try {
    let relay = noRelay ? null : sharedRelay;
    if (!relay && !noRelay) {
      relay = await startWithFirstLine(relayBin, [], process.env, 'test relay');
      const started = relay;
      cleanup.push(() => stop(started.child));
    }
    const env = {
      ...process.env,
      HOME: join(dir, 'home'),
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CONFIG_HOME: join(dir, 'config'),
    };
    if (relay) env.DORVANE_RELAY_BASE_URL = relay.line;
    else delete env.DORVANE_RELAY_BASE_URL;
    delete env.DORVANE_RELAY_CA_FILE;
    const openedUrlsFile = join(dir, 'opened.txt');
    const hostArgs = ['--browser', '--opened-urls', openedUrlsFile];
    if (dialogFile) hostArgs.push('--dialog-file', dialogFile);
    const host = await startWithFirstLine(bin, hostArgs, env, 'browser host');
    cleanup.push(() => stop(host.child));
    const context = await chromium.launchPersistentContext(join(dir, 'chromium'), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: { width: 1280, height: 800 },
    });
    cleanup.push(() => context.close());
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(15_000);
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    if (process.env.DORVANE_E2E_VERBOSE) page.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
    return {
      page,
      context,
      openUrl: host.line,
      origin: new URL(host.line).origin,
      relay,
      openedUrlsFile,
      pageErrors: errors,
      async close() {
        for (const step of cleanup.reverse()) await step().catch(() => undefined);
        rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (e) {
    for (const step of cleanup.reverse()) await step().catch(() => undefined);
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}
