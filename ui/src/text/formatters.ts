// Sizes and times as the views show them.

const pad2 = (n: number) => String(n).padStart(2, '0');

// Decimal units: from 10^9 bytes on "2.35 GB", below that whole megabytes.
export function formatBytes(bytes: number): string {
  const value = Number.isFinite(bytes) ? bytes : 0;
  if (value >= 1_000_000_000) return `${(value / 1_000_000_000).toFixed(2)} GB`;
  return `${Math.max(0, Math.round(value / 1_000_000))} MB`;
}

// h:mm:ss from one hour on, else m:ss; whole seconds by truncation.
export function formatDuration(milliseconds: number): string {
  const total = Number.isFinite(milliseconds) ? Math.max(0, Math.trunc(milliseconds / 1000)) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${pad2(minutes)}:${pad2(seconds)}` : `${minutes}:${pad2(seconds)}`;
}

// m:ss with unbounded minutes (a player clock); not a number shows 0:00.
export function formatClock(seconds: number): string {
  const total = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  return `${Math.floor(total / 60)}:${pad2(total % 60)}`;
}

// Subtitle line times: h:mm:ss from one hour on, else m:ss.t (tenths).
export function formatLineTime(milliseconds: number): string {
  const ms = Number.isFinite(milliseconds) ? Math.max(0, milliseconds) : 0;
  const tenths = Math.floor(ms / 100);
  const total = Math.floor(tenths / 10);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (hours > 0) return `${hours}:${pad2(minutes)}:${pad2(seconds)}`;
  return `${minutes}:${pad2(seconds)}.${tenths % 10}`;
}

// The last component of a file path, either separator.
export function pathBaseName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}
