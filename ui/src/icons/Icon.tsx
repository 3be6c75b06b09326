// The interface's own icons, drawn as inline SVG so that they show the same
// on every machine: the symbol and emoji glyphs they replace are missing
// from most installed fonts and came out as empty boxes. An icon is one em
// square in the current text colour; it is decoration (hidden from screen
// readers), so the control that holds it carries the accessible name.
import type { ReactElement } from 'react';
import './icons.css';

// Each shape on a 24 × 24 grid. `stroke` parts are drawn as 2 px lines,
// `fill` parts as solid shapes (even-odd, so an inner ring is a hole).
interface Shape {
  stroke?: string;
  fill?: string;
}

const SHAPES = {
  play: { fill: 'M8 5v14l11-7z' },
  pause: { fill: 'M7 5h3.5v14H7zM13.5 5H17v14h-3.5z' },
  previous: { fill: 'M6 5h2.2v14H6zM19 5v14L8.8 12z' },
  next: { fill: 'M15.8 5H18v14h-2.2zM5 5v14l10.2-7z' },
  speed: { fill: 'M3.5 6v12l8.5-6zM12 6v12l8.5-6z' },
  volume: { fill: 'M3.5 9h4l5-4.5v15l-5-4.5h-4z', stroke: 'M15.5 9a4.2 4.2 0 0 1 0 6M18 6.5a8 8 0 0 1 0 11' },
  mute: { fill: 'M3.5 9h4l5-4.5v15l-5-4.5h-4z', stroke: 'M15.5 9.5l5 5M20.5 9.5l-5 5' },
  fullscreen: { stroke: 'M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5' },
  exitFullscreen: { stroke: 'M9 4v5H4M15 4v5h5M20 15h-5v5M4 15h5v5' },
  headphones: {
    stroke: 'M4.5 15v-3a7.5 7.5 0 0 1 15 0v3',
    fill: 'M3.5 14h4v6.5h-2.5a1.5 1.5 0 0 1-1.5-1.5zM20.5 14h-4v6.5h2.5a1.5 1.5 0 0 0 1.5-1.5z',
  },
  image: { stroke: 'M3.5 5h17v14h-17zM3.5 16.5l5-5 4 4 2.5-2.5 5.5 5.5', fill: 'M15.5 7.5a1.8 1.8 0 1 1 0 3.6 1.8 1.8 0 0 1 0-3.6z' },
  music: { stroke: 'M9 17.5V5.5l10-2v12', fill: 'M6.5 15a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5zM16.5 13a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5z' },
  signal: { fill: 'M3 16h3v4H3zM8.5 12h3v8h-3zM14 8h3v12h-3zM19.5 4h3v16h-3z' },
  lines: { stroke: 'M4 6.5h16M4 12h16M4 17.5h16' },
  settings: {
    fill:
      'M19.6 9.6L22.3 9.9L22.3 14.1L19.6 14.4L19.1 15.7L20.8 17.8L17.8 20.8L15.7 19.1L14.4 19.6L14.1 22.3L9.9 22.3L9.6 19.6L8.3 19.1L6.2 20.8L3.2 17.8L4.9 15.7L4.4 14.4L1.7 14.1L1.7 9.9L4.4 9.6L4.9 8.3L3.2 6.2L6.2 3.2L8.3 4.9L9.6 4.4L9.9 1.7L14.1 1.7L14.4 4.4L15.7 4.9L17.8 3.2L20.8 6.2L19.1 8.3zM15.2 12a3.2 3.2 0 1 0-6.4 0 3.2 3.2 0 1 0 6.4 0z',
  },
  more: { fill: 'M4 10.2h3.6v3.6H4zM10.2 10.2h3.6v3.6h-3.6zM16.4 10.2H20v3.6h-3.6z' },
  star: { fill: 'M12 2.8l2.8 5.8 6.3.9-4.6 4.4 1.1 6.3L12 17.2l-5.6 3 1.1-6.3-4.6-4.4 6.3-.9z' },
  check: { stroke: 'M4.5 12.5l4.5 4.5L19.5 6.5' },
  close: { stroke: 'M6 6l12 12M18 6L6 18' },
  minus: { stroke: 'M5 12h14' },
  plus: { stroke: 'M12 5v14M5 12h14' },
  warning: { stroke: 'M12 3.5L2.5 20h19zM12 9.5v5', fill: 'M11 16.2h2v2h-2z' },
  chevronDown: { stroke: 'M6 9l6 6 6-6' },
  chevronRight: { stroke: 'M9 6l6 6-6 6' },
  edit: { stroke: 'M4 20l1.2-4.6L15.8 4.8l3.4 3.4L8.6 18.8zM13.6 7l3.4 3.4' },
  grip: { fill: 'M7.5 4.5h3v3h-3zM13.5 4.5h3v3h-3zM7.5 10.5h3v3h-3zM13.5 10.5h3v3h-3zM7.5 16.5h3v3h-3zM13.5 16.5h3v3h-3z' },
  up: { stroke: 'M12 19.5V5M6 11l6-6 6 6' },
  down: { stroke: 'M12 4.5V19M6 13l6 6 6-6' },
  toTop: { stroke: 'M5 4h14M12 20.5V8.5M6.5 14l5.5-5.5 5.5 5.5' },
  noCaptions: { stroke: 'M3 6h18v12H3zM9.5 10.2a2.2 2.2 0 1 0 0 3.6M16 10.2a2.2 2.2 0 1 0 0 3.6M3.5 3.5l17 17' },
  circle: { stroke: 'M12 4.5a7.5 7.5 0 1 1 0 15 7.5 7.5 0 0 1 0-15z' },
} satisfies Record<string, Shape>;

export type IconName = keyof typeof SHAPES;

export const ICON_NAMES = Object.keys(SHAPES) as IconName[];

export interface IconProps {
  name: IconName;
  className?: string;
}

export function Icon({ name, className }: IconProps): ReactElement {
  const shape: Shape = SHAPES[name];
  return (
    <svg
      className={className ? `icon ${className}` : 'icon'}
      data-icon={name}
      viewBox="0 0 24 24"
      width="1em"
      height="1em"
      aria-hidden="true"
      focusable="false"
    >
      {shape.fill ? <path d={shape.fill} fill="currentColor" fillRule="evenodd" /> : null}
      {shape.stroke ? (
        <path d={shape.stroke} fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" />
      ) : null}
    </svg>
  );
}
