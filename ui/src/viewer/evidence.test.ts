import { describe, expect, it } from 'vitest';
import { confidencePercent, sourceLabelKey } from './evidence';

describe('evidence labels', () => {
  it('labels file rows from audio tag frames as audio tags', () => {
    expect(sourceLabelKey({ source: 'file', detail: 'TPE1 Aoi' })).toBe('source.tag');
    expect(sourceLabelKey({ source: 'file', detail: 'ALBUM ARTIST Aoi' })).toBe('source.tag');
    expect(sourceLabelKey({ source: 'file', detail: 'TPE3 Aoi' })).toBe('source.file');
    expect(sourceLabelKey({ source: 'file', detail: 'TPE1Aoi' })).toBe('source.file');
    expect(sourceLabelKey({ source: 'readme', detail: 'TPE1 Aoi' })).toBe('source.readme');
  });

  it('rounds basis points to a percent', () => {
    expect(confidencePercent(8750)).toBe('88%');
    expect(confidencePercent(10000)).toBe('100%');
    expect(confidencePercent(49)).toBe('0%');
  });
});
