// Serves the player page and the built module on the loopback interface:
//   node web/serve.mjs [PORT] [MODULES_DIR]
// then open http://127.0.0.1:PORT/player.html. A MODULES_DIR is served
// under /modules/, so that player.html?src=/modules/SONG.MOD finds its files.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
};

// The file under `root` that `path` names, or null for anything outside it.
function inside(root, path) {
  const file = normalize(join(root, path));
  return file === root || file.startsWith(root + sep) ? file : null;
}

/** Starts a server for `roots` ({'/': dir, '/modules/': dir}) on 127.0.0.1;
 * resolves to the server once it listens (port 0: any free port). */
export function serve(roots, port = 0) {
  const mounts = Object.entries(roots).map(([prefix, dir]) => [prefix, resolve(dir)])
    .sort(([a], [b]) => b.length - a.length);
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      path = null;
    }
    const mount = path && mounts.find(([prefix]) => path.startsWith(prefix));
    const file = mount && inside(mount[1], path.slice(mount[0].length));
    let size = -1;
    try {
      if (file && statSync(file).isFile()) size = statSync(file).size;
    } catch {
      size = -1;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405).end();
    } else if (size < 0) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
    } else {
      response.writeHead(200, {
        'content-type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
        'content-length': size,
        'cache-control': 'no-cache',
      });
      if (request.method === 'HEAD') response.end();
      else createReadStream(file).pipe(response);
    }
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => done(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [port = '8080', modules] = process.argv.slice(2);
  const web = fileURLToPath(new URL('.', import.meta.url));
  const roots = { '/': web };
  if (modules) roots['/modules/'] = modules;
  const server = await serve(roots, Number(port));
  console.log(`http://127.0.0.1:${server.address().port}/player.html`);
}
