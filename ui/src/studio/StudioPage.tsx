// The subtitle studio: the project list, or the editor of the open project.
// Both scroll inside the library pane; the scroller takes the focus when the
// page opens with nothing else focused, so the wheel and the keys (Page
// Down, End) move it at once.
import { useEffect, useRef } from 'react';
import { useViewStore, viewStore } from '../stores';
import { StudioEditor } from './StudioEditor';
import { StudioProjectList } from './StudioProjectList';
import './studio.css';

export function StudioPage() {
  const projectId = useViewStore((state) => state.studio.projectId);
  const scrollRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) scrollRef.current?.focus({ preventScroll: true });
  }, [projectId]);
  return (
    <div className="studio-scroll" ref={scrollRef} tabIndex={-1}>
      {projectId === null ? (
        <StudioProjectList />
      ) : (
        <StudioEditor key={projectId} projectId={projectId} onLeave={() => viewStore.getState().setStudioProject(null)} />
      )}
    </div>
  );
}
