// The frame of the store dialogs: an overlay that closes the dialog on
// Escape or a press outside it, except while the dialog works.
import { useEffect, useRef, type ReactNode } from 'react';
import './storeFetch.css';

export interface DialogFrameProps {
  labelledBy: string;
  busy: boolean;
  onClose: () => void;
  className?: string;
  role?: 'dialog' | 'alertdialog';
  children: ReactNode;
}

export function DialogFrame({ labelledBy, busy, onClose, className, role = 'dialog', children }: DialogFrameProps) {
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <div
      className="dialog-overlay"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        className={`dialog store-dialog ${className ?? ''}`}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-busy={busy}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            close();
          }
        }}
      >
        {children}
      </div>
    </div>
  );
}

// Focuses the element once, when the dialog opens.
export function useFocusFirst<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
}

export function Spinner() {
  return <span className="store-spinner" role="progressbar" aria-hidden="true" />;
}
