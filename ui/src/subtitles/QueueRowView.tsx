// One row of the subtitle menu: drag handle, position, title, live tracks,
// the two stage bars and the move and remove buttons.
import type { KeyboardEvent, PointerEvent, ReactNode } from 'react';
import { useI18n } from '../i18n';
import { useMediaAsset } from '../media/useMediaAsset';
import { liveText, livePercent, type QueueRow } from './queue';
import { Icon } from '../icons';

// The controls of a row that keep the focus across a move.
export type RowControl = 'handle' | 'up' | 'down' | 'front' | 'remove';

export interface QueueRowViewProps {
  row: QueueRow;
  coverId: number | null;
  dragging: boolean;
  showHandle: boolean;
  canUp: boolean;
  canDown: boolean;
  canFront: boolean;
  disabled: boolean;
  onOpen(row: QueueRow): void;
  onMove(row: QueueRow, delta: number, control: RowControl): void;
  onFront(row: QueueRow): void;
  onRemove(row: QueueRow): void;
  onDragStart(row: QueueRow, event: PointerEvent<HTMLElement>): void;
}

interface RowButtonProps {
  control: RowControl;
  label: string;
  title: string;
  disabled: boolean;
  onClick(): void;
  children: ReactNode;
}

// A row's small button: a sign, named by its label.
function RowButton({ control, label, title, disabled, onClick, children }: RowButtonProps) {
  return (
    <button type="button" data-control={control} aria-label={label} title={title} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function Cover({ coverId }: { coverId: number | null }) {
  const { asset } = useMediaAsset(coverId, true);
  return asset ? <img className="queue-cover" src={asset.url} alt="" /> : <span className="queue-cover" />;
}

export function QueueRowView(props: QueueRowViewProps) {
  const { row, disabled } = props;
  const { t } = useI18n();
  const handleKey = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    event.preventDefault();
    const delta = event.key === 'ArrowUp' ? -1 : 1;
    if ((delta < 0 && props.canUp) || (delta > 0 && props.canDown)) props.onMove(row, delta, 'handle');
  };
  const tooltip = row.rj_code ? `${row.title} · ${row.rj_code}` : row.title;
  return (
    <li className={`queue-row${props.dragging ? ' is-dragging' : ''}`} data-row-key={row.key}>
      {props.showHandle ? (
        <button
          type="button"
          className="queue-handle"
          data-control="handle"
          aria-label={t('queue.dragLabel')}
          title={t('queue.drag')}
          disabled={disabled}
          onKeyDown={handleKey}
          onPointerDown={(event) => props.onDragStart(row, event)}
        >
          <Icon name="grip" />
        </button>
      ) : (
        <span className="queue-handle-space" />
      )}
      <span className="queue-position">{row.position}</span>
      {row.work_id !== null ? <Cover coverId={props.coverId} /> : null}
      <div className="queue-main">
        <div className="queue-title-line">
          <button type="button" className="queue-title" title={tooltip} onClick={() => props.onOpen(row)}>
            {row.title}
          </button>
          {row.live.length > 0 ? <span className="queue-pill">{t('queue.now')}</span> : null}
          {row.playing ? <span className="queue-pill is-playing">{t('queue.playing')}</span> : null}
        </div>
        {row.stages?.map((line) => (
          <div key={line.stage} className="queue-stage" data-stage={line.stage}>
            <span>
              {t(line.stage === 'transcribe' ? 'queue.stageTranscribe' : 'queue.stageTranslate', {
                done: line.done,
                total: line.total,
              })}
            </span>
            <span className="queue-bar" aria-hidden="true">
              <span style={{ width: `${line.fill}%` }} />
            </span>
          </div>
        ))}
        {row.live.map((item) => {
          const text = liveText(item);
          const percent = livePercent(item);
          return (
            <div key={`${item.media_id}:${item.stage}`} className="queue-live">
              <span className="spinner" aria-hidden="true" />
              <span className="queue-track">{item.track}</span>
              <span>{t(text.key, text.params)}</span>
              {row.leading && percent !== null ? (
                <span className="queue-bar" aria-hidden="true">
                  <span style={{ width: `${percent}%` }} />
                </span>
              ) : null}
            </div>
          );
        })}
      </div>
      <div className="queue-buttons">
        {row.movable ? (
          <>
            <RowButton
              control="up"
              label={t('queue.upLabel')}
              title={t('queue.up')}
              disabled={disabled || !props.canUp}
              onClick={() => props.onMove(row, -1, 'up')}
            >
              <Icon name="up" />
            </RowButton>
            <RowButton
              control="down"
              label={t('queue.downLabel')}
              title={t('queue.down')}
              disabled={disabled || !props.canDown}
              onClick={() => props.onMove(row, 1, 'down')}
            >
              <Icon name="down" />
            </RowButton>
          </>
        ) : null}
        {row.work_id !== null && !row.leading ? (
          <RowButton
            control="front"
            label={t('queue.frontLabel')}
            title={t('queue.front')}
            disabled={disabled || !props.canFront}
            onClick={() => props.onFront(row)}
          >
            <Icon name="toTop" />
          </RowButton>
        ) : null}
        <RowButton
          control="remove"
          label={t('queue.removeLabel')}
          title={t('queue.remove')}
          disabled={disabled}
          onClick={() => props.onRemove(row)}
        >
          <Icon name="close" />
        </RowButton>
      </div>
    </li>
  );
}
