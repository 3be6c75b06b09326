// The sidebar's small line icons.
const frame = { width: 16, height: 16, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', strokeWidth: 1.4 };

export function FolderIcon({ open }: { open: boolean }) {
  return (
    <svg {...frame} aria-hidden="true" className="side-icon" data-open={open}>
      {open ? (
        <path d="M1.5 4.5v8h11l2-5.5h-11l-2 5.5M1.5 4.5v-1h4l1.5 1.5h5.5v2" strokeLinejoin="round" />
      ) : (
        <path d="M1.5 3.5h4l1.5 1.5h7.5v7.5h-13z" strokeLinejoin="round" />
      )}
    </svg>
  );
}

export function RescanIcon({ spinning }: { spinning: boolean }) {
  return (
    <svg {...frame} aria-hidden="true" className={`side-icon${spinning ? ' is-spinning' : ''}`}>
      <path d="M13 8a5 5 0 1 1-1.5-3.5M13 2.5v2.5h-2.5" strokeLinecap="round" />
    </svg>
  );
}

export function AddFolderIcon({ size = 16 }: { size?: number }) {
  return (
    <svg {...frame} width={size} height={size} aria-hidden="true" className="side-icon">
      <path d="M1.5 3.5h4l1.5 1.5h7.5v7.5h-13zM8 7v4M6 9h4" strokeLinejoin="round" />
    </svg>
  );
}
