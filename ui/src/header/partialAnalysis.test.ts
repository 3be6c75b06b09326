// @vitest-environment node
// The partial-analysis warnings are the codes the back end lists, as whole
// codes: one that merely begins like them is an error of its own.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { isPartialAnalysis, PARTIAL_ANALYSIS_CODES } from './activity';

const HEADER = fileURLToPath(new URL('../../../src/commands/partial_analysis.h', import.meta.url));

describe('partial-analysis codes', () => {
  it('are those of the back end', () => {
    const list = /kPartialAnalysisCodes = \{([^}]*)\}/.exec(readFileSync(HEADER, 'utf8'))?.[1] ?? '';
    const listed = [...list.matchAll(/"([a-z_]+)"/g)].map((match) => match[1]);
    expect(listed.length).toBeGreaterThan(0);
    expect([...PARTIAL_ANALYSIS_CODES].sort()).toEqual(listed.sort());
  });

  it('are matched whole', () => {
    expect(isPartialAnalysis('analysis_partial_media')).toBe(true);
    for (const code of ['analysis_partial_', 'analysis_partial_x', 'analysis_media_blocked', '', null, undefined])
      expect(isPartialAnalysis(code), String(code)).toBe(false);
  });
});
