// The subtitle studio: the project list, or the editor of the open project.
import { useViewStore, viewStore } from '../stores';
import { StudioEditor } from './StudioEditor';
import { StudioProjectList } from './StudioProjectList';
import './studio.css';

export function StudioPage() {
  const projectId = useViewStore((state) => state.studio.projectId);
  return projectId === null ? (
    <StudioProjectList />
  ) : (
    <StudioEditor key={projectId} projectId={projectId} onLeave={() => viewStore.getState().setStudioProject(null)} />
  );
}
