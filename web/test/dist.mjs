// The build under test: web/dist/, or the folder QAV_WEB_DIST names.
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const dist = process.env.QAV_WEB_DIST ? resolve(process.env.QAV_WEB_DIST) : new URL('../dist/', import.meta.url).pathname;
export const distDir = dist;
export const { loadQav, QavError, QavErrorCode } = await import(pathToFileURL(resolve(dist, 'qav.js')));
