// Drives a headless Chromium through the DevTools protocol on a pipe (no
// port is opened): open a page, evaluate in it, take a screenshot. The
// browser is Debian's `chromium` found on PATH, or the one QAV_CHROMIUM names.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function findChromium() {
  if (process.env.QAV_CHROMIUM) return process.env.QAV_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  return null;
}

export async function launchChromium(executable, { extraArgs = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'qav-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--mute-audio', '--autoplay-policy=no-user-gesture-required',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', ...extraArgs];
  // Chromium's sandbox cannot start as root; as anyone else it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const child = spawn(executable, [...args, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr = (stderr + chunk).slice(-4000); });
  const toBrowser = child.stdio[3], fromBrowser = child.stdio[4];
  const waiting = new Map();
  let nextId = 1, buffered = '';
  let exited = null;
  const exitedPromise = new Promise((done) => child.on('exit', (code, signal) => {
    exited = `chromium exited (${signal ?? code}): ${stderr.trim().split('\n').slice(-3).join(' | ')}`;
    for (const { fail } of waiting.values()) fail(new Error(exited));
    waiting.clear();
    done();
  }));
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const call = message.id !== undefined && waiting.get(message.id);
      if (!call) continue;
      waiting.delete(message.id);
      if (message.error) call.fail(new Error(`${call.method}: ${message.error.message}`));
      else call.done(message.result);
    }
  });

  function send(method, params = {}, sessionId) {
    if (exited) return Promise.reject(new Error(exited));
    const id = nextId++;
    return new Promise((done, fail) => {
      waiting.set(id, { done, fail, method });
      toBrowser.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });
  }

  async function open(url, { width = 1000, height = 720 } = {}) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    await send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false }, sessionId);
    await send('Page.navigate', { url }, sessionId);
    const page = {
      async evaluate(expression) {
        const { result, exceptionDetails } = await send('Runtime.evaluate',
          { expression, returnByValue: true, awaitPromise: true }, sessionId);
        if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        return result.value;
      },
      // Polls `expression` until it gives something other than null.
      async waitFor(expression, timeoutMs) {
        const until = Date.now() + timeoutMs;
        for (;;) {
          const value = await this.evaluate(expression);
          if (value !== null && value !== undefined) return value;
          if (Date.now() > until) throw new Error(`timed out after ${timeoutMs} ms waiting for ${expression}`);
          await new Promise((done) => setTimeout(done, 100));
        }
      },
      async screenshot() {
        const { data } = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
        return Buffer.from(data, 'base64');
      },
      close: () => send('Target.closeTarget', { targetId }),
    };
    await page.waitFor("document.readyState === 'complete' && location.href !== 'about:blank' || null", 30000);
    return page;
  }

  async function close() {
    if (!exited) {
      send('Browser.close').catch(() => {});
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exitedPromise;
      clearTimeout(killer);
    }
    rmSync(profile, { recursive: true, force: true });
  }

  return { open, close };
}
