// Starts what a browser journey needs: the test relay, the browser host on a
// fresh data folder, and Debian's Chromium through playwright-core.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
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

/**
 * A certificate authority of the journey's own and a server certificate for 127.0.0.1 signed by
 * it, as a user's relay on its own CA would have. Answers the paths of the three PEM files.
 */
function makeTestPki(dir) {
  const at = (name) => join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  openssl('req', '-x509', ...ec, '-keyout', at('ca.key'), '-out', at('ca.pem'), '-days', '2', '-subj', '/CN=Dorvane journey CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', ...ec, '-keyout', at('server.key'), '-out', at('server.csr'), '-subj', '/CN=127.0.0.1');
  writeFileSync(at('server.ext'), [
    'basicConstraints=critical,CA:FALSE',
    'keyUsage=critical,digitalSignature,keyEncipherment',
    'extendedKeyUsage=serverAuth',
    'subjectAltName=IP:127.0.0.1,DNS:localhost',
  ].join('\n') + '\n');
  openssl('x509', '-req', '-in', at('server.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'), '-CAcreateserial',
    '-out', at('server.pem'), '-days', '2', '-extfile', at('server.ext'));
  return { ca: at('ca.pem'), cert: at('server.pem'), key: at('server.key') };
}

/**
 * A port in front of the relay that can be taken down and brought back: while it is down the
 * relay's address refuses connections, as a stopped relay's does, and the relay keeps what it
 * stores for the restart. The TLS of the relay passes through unchanged.
 */
async function relayDoor(target) {
  const { hostname, port: targetPort } = new URL(target);
  const sockets = new Set();
  let server = null;
  let port = 0;
  const open = () =>
    new Promise((resolve, reject) => {
      server = net.createServer((client) => {
        const upstream = net.connect(Number(targetPort), hostname);
        for (const s of [client, upstream]) {
          sockets.add(s);
          s.on('close', () => sockets.delete(s));
          s.on('error', () => s.destroy());
        }
        client.pipe(upstream).pipe(client);
      });
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => {
        port = server.address().port;
        resolve();
      });
    });
  await open();
  return {
    url: `https://127.0.0.1:${port}`,
    /** The relay stops answering: no new connection, and the open ones end. */
    stop: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
    /** The relay is back at the same address. */
    start: open,
  };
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

// The page's bridge as the application seals it (src/lib/pageSeal.ts, src/hosts/page_seal.h),
// for journeys that call commands or send what no page would.
const encoder = new TextEncoder();

async function sealingKey(hex) {
  const secret = await crypto.subtle.importKey('raw', Buffer.from(hex, 'hex'), 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: encoder.encode('dorvane-page'), info: encoder.encode('bridge') },
    secret,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

export async function sealText(hex, part, counter, text) {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const additionalData = encoder.encode(`dorvane-page ${part} ${counter}`);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, await sealingKey(hex), encoder.encode(text));
  return Buffer.concat([iv, new Uint8Array(sealed)]).toString('base64');
}

export async function openText(hex, part, counter, sealed) {
  const bytes = Buffer.from(sealed, 'base64');
  const additionalData = encoder.encode(`dorvane-page ${part} ${counter}`);
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, 12), additionalData },
    await sealingKey(hex),
    bytes.subarray(12),
  );
  return new TextDecoder().decode(plain);
}

/** The tab's id, key and next counter, taken from the tab as the application takes them. */
export function takePageTurn(page) {
  return page.evaluate(() => {
    const tab = sessionStorage.getItem('dorvaneBridgeTab');
    const key = sessionStorage.getItem('dorvaneBridgeKey');
    const counter = Number(sessionStorage.getItem('dorvaneBridgeCounter') ?? '0') + 1;
    sessionStorage.setItem('dorvaneBridgeCounter', String(counter));
    return { tab, key, counter };
  });
}

/** A sealed call body for the tab's key: { tab, key, counter, body }. */
export async function sealedCallBody(page, cmd, args = {}) {
  const { tab, key, counter } = await takePageTurn(page);
  const sealed = await sealText(key, 'call', counter, JSON.stringify({ cmd, args }));
  return { tab, key, counter, body: JSON.stringify({ tab, counter, sealed }) };
}

/** Calls a command from the page's origin with its cookie and its tab's key, as the application does; answers {ok, value|error}. */
export async function pageCall(page, cmd, args = {}) {
  // A key the host renewed comes sealed under the old one with the call unrun: taken, as the
  // page's bridge takes it, and the call sent again.
  for (let renewed = 0; ; renewed++) {
    const { key, counter, body } = await sealedCallBody(page, cmd, args);
    const res = await page.evaluate(async (body) => {
      const r = await fetch('/__dorvane/call', {
        method: 'POST',
        headers: { 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json' },
        body,
        credentials: 'same-origin',
      });
      return { status: r.status, body: await r.text(), newKey: r.headers.get('X-Dorvane-Key') };
    }, body);
    if (res.status !== 200) throw new Error(`the host refused ${cmd} (HTTP ${res.status})`);
    const answer = JSON.parse(await openText(key, 'answer', counter, JSON.parse(res.body).sealed));
    if (res.newKey === null || renewed >= 3 || answer.ok || !answer.error.startsWith("The tab's key was renewed")) return answer;
    const next = await openText(key, 'key', counter, res.newKey);
    await page.evaluate((next) => {
      sessionStorage.setItem('dorvaneBridgeKey', next);
      sessionStorage.setItem('dorvaneBridgeCounter', '0');
    }, next);
  }
}

/**
 * Starts relay (unless one is given, or `noRelay` asks for none), host and browser. Resolves with
 * { page, context, origin, openUrl, relay, openedUrlsFile, profileDir, pageErrors, stopHost, close }.
 * `dialogFile` is the path the host's file dialog answers. Without a relay the host runs as the
 * default build does: no relay address at all. With `tlsRelay` the relay speaks TLS with a
 * certificate of a CA of its own, which only the host is told of (DORVANE_RELAY_CA_FILE), and
 * `relay.stop()` and `relay.start()` take it down and bring it back at the same address.
 */
export async function startSession({ relay: sharedRelay, dialogFile, noRelay = false, tlsRelay = false } = {}) {
  const bin = need('DORVANE_BIN');
  const relayBin = need('DORVANE_TEST_RELAY');
  const dir = mkdtempSync(join(tmpdir(), 'dorvane-e2e-'));
  const cleanup = [];
  try {
    let relay = noRelay ? null : sharedRelay;
    if (!relay && !noRelay) {
      const pki = tlsRelay ? makeTestPki(dir) : null;
      const args = pki ? ['--cert', pki.cert, '--key', pki.key] : [];
      relay = await startWithFirstLine(relayBin, args, process.env, 'test relay');
      const started = relay;
      cleanup.push(() => stop(started.child));
      // Control lines (tools/test_relay.cpp: "fault PATH KIND [ARG]", "clear"), each answered
      // with one line; the lines a fault prints as it fires are not answers.
      const waiting = [];
      createInterface({ input: started.child.stdout }).on('line', (line) => {
        if (!line.startsWith('fault ')) waiting.shift()?.(line);
      });
      relay.control = (line) =>
        new Promise((resolve) => {
          waiting.push(resolve);
          started.child.stdin.write(line + '\n');
        });
      if (pki) {
        const door = await relayDoor(relay.line);
        cleanup.push(() => door.stop().catch(() => undefined));
        relay = { ...relay, line: door.url, caFile: pki.ca, stop: door.stop, start: door.start };
      }
    }
    const env = {
      ...process.env,
      HOME: join(dir, 'home'),
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CONFIG_HOME: join(dir, 'config'),
    };
    if (relay) env.DORVANE_RELAY_BASE_URL = relay.line;
    else delete env.DORVANE_RELAY_BASE_URL;
    if (relay?.caFile) env.DORVANE_RELAY_CA_FILE = relay.caFile;
    else delete env.DORVANE_RELAY_CA_FILE;
    const openedUrlsFile = join(dir, 'opened.txt');
    const hostArgs = ['--browser', '--opened-urls', openedUrlsFile];
    if (dialogFile) hostArgs.push('--dialog-file', dialogFile);
    const host = await startWithFirstLine(bin, hostArgs, env, 'browser host');
    cleanup.push(() => stop(host.child));
    const profileDir = join(dir, 'chromium');
    const context = await chromium.launchPersistentContext(profileDir, {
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
      profileDir,
      pageErrors: errors,
      stopHost: () => stop(host.child),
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
