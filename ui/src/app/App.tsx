import { useEffect, useState } from 'react';
import { coreApi } from '../ipc/api';
import { onLibraryProgress, Subscriptions, type LibraryProgress } from '../ipc/events';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { PRODUCT_TITLE } from '../product';
import { newerProgress } from './progress';

export { PRODUCT_TITLE };
const SNAPSHOT_POLL_MS = 3000;

// The mounted root until the feature screens arrive: the window's regions
// (sidebar with the wordmark, library pane) and the live library progress
// (event pushes, plus a snapshot poll).
export function App() {
  const [progress, setProgress] = useState<LibraryProgress | null>(null);
  const [failure, setFailure] = useState<MessageValue>(null);
  const { msg } = useI18n();

  useEffect(() => {
    let disposed = false;
    const subscriptions = new Subscriptions();
    const apply = (next: LibraryProgress | null) => {
      if (!disposed) setProgress((current) => newerProgress(current, next));
    };
    subscriptions.add(onLibraryProgress(apply));
    const poll = () => {
      coreApi.scanSnapshot().then(
        (snapshot) => {
          if (disposed) return;
          setFailure(null);
          apply(snapshot as LibraryProgress);
        },
        (error: unknown) => {
          if (!disposed) setFailure(errorText(error));
        },
      );
    };
    poll();
    const timer = setInterval(poll, SNAPSHOT_POLL_MS);
    return () => {
      disposed = true;
      clearInterval(timer);
      subscriptions.dispose();
    };
  }, []);

  return (
    <div className="shell">
      <aside className="sidebar">
        <h1 className="wordmark app-title">
          <span className="brand-dot" aria-hidden="true" />
          {PRODUCT_TITLE}
        </h1>
        <div className="sidebar-scroll" />
      </aside>
      <main className="pane">
        <header className="pane-header" />
        <div className="pane-body">
          <section className="progress" aria-live="polite">
            {progress ? (
              <dl>
                <dt>상태</dt>
                <dd data-testid="status">{progress.status}</dd>
                <dt>발견</dt>
                <dd data-testid="discovered">{progress.discovered}</dd>
                <dt>색인</dt>
                <dd data-testid="indexed">{progress.indexed}</dd>
                <dt>대기</dt>
                <dd data-testid="pending">{progress.pending}</dd>
                {progress.error ? (
                  <>
                    <dt>오류</dt>
                    <dd data-testid="error">{progress.error}</dd>
                  </>
                ) : null}
              </dl>
            ) : (
              <p data-testid="progress-empty">{failure ? msg(failure) : '…'}</p>
            )}
          </section>
        </div>
      </main>
    </div>
  );
}
