// The production content security policy, read from the desktop shell's
// own definition so the tests serve the page under exactly that policy.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { MEDIA_ORIGIN } from './media';

const APP_CONTEXT = fileURLToPath(new URL('../../src/shell/app_context.h', import.meta.url));

// The concatenated string literals of `kContentSecurityPolicy`.
export function basePolicy(header = readFileSync(APP_CONTEXT, 'utf8')): string {
  const start = header.search(/kContentSecurityPolicy\s*=/);
  if (start < 0) throw new Error('content security policy not found in app_context.h');
  // Adjacent literals up to the statement's closing ";" (literals hold no
  // quotes or backslashes).
  const literals: string[] = [];
  let at = header.indexOf('=', start) + 1;
  for (;;) {
    while (/\s/.test(header[at] ?? '')) at++;
    if (header[at] !== '"') break;
    const end = header.indexOf('"', at + 1);
    literals.push(header.slice(at + 1, end));
    at = end + 1;
  }
  if (header[at] !== ';' || literals.length === 0) throw new Error('content security policy not understood');
  return literals.join('');
}

// The policy with every script's hash (the entry first, then the chunks)
// added to script-src and the media origin in its slots, as the shell sends
// it with the page.
export function productionPolicy(scripts: readonly Buffer[]): string {
  const policy = basePolicy();
  const sources = scripts.map((script) => ` 'sha256-${createHash('sha256').update(script).digest('base64')}'`).join('');
  const scriptSrc = "script-src 'self'";
  const at = policy.indexOf(scriptSrc);
  if (at < 0) throw new Error("policy has no script-src 'self'");
  const hashed = `${policy.slice(0, at + scriptSrc.length)}${sources}${policy.slice(at + scriptSrc.length)}`;
  // The shell puts its media listener's origin in the slots; the tests
  // answer media at MEDIA_ORIGIN.
  return hashed.replaceAll('@MEDIA_ORIGIN@', MEDIA_ORIGIN);
}
