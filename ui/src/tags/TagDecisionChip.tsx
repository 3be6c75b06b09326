// One tag of an item as a chip. A machine suggestion opens a choice to apply
// or ignore it, saved against the item's current revision; a revision that
// moved meanwhile fails like any other save.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { Spinner } from '../storeFetch';
import { semanticTagName, type NamedTag } from '../text';

export interface ItemTag extends NamedTag {
  id: number;
  source: string;
}

export interface TagDecisionChipProps {
  tag: ItemTag;
  mediaId: number;
  revision: number;
}

export function TagDecisionChip({ tag, mediaId, revision }: TagDecisionChipProps) {
  const { t } = useI18n();
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const [working, setWorking] = useState(false);
  const [failed, setFailed] = useState(false);
  const name = semanticTagName(tag, t);
  const suggested = tag.source === 'suggested';

  if (!suggested) return <span className="tag-chip">{name}</span>;

  const decide = async (accepted: boolean) => {
    if (working) return;
    setWorking(true);
    setFailed(false);
    try {
      await coreApi.tagDecision(mediaId, tag.id, accepted, revision);
      setOpen(false);
      await Promise.all(
        [queryKeys.detail(mediaId), queryFamilies.media, queryFamilies.smartTags].map((queryKey) =>
          client.invalidateQueries({ queryKey }),
        ),
      ).catch(() => {});
    } catch {
      setFailed(true);
    } finally {
      setWorking(false);
    }
  };

  return (
    <span className="tag-chip suggested">
      <button type="button" aria-expanded={open} aria-label={t('tag.choose', { name })} onClick={() => setOpen(!open)}>
        {name}
      </button>
      {open ? (
        <span className="tag-choice" role="group" aria-label={t('tag.choose', { name })}>
          <span className="tag-choice-name">{name}</span>
          <button type="button" disabled={working} onClick={() => void decide(true)}>
            {t('tag.accept')}
          </button>
          <button type="button" disabled={working} title={t('tag.rejectHint')} onClick={() => void decide(false)}>
            {t('tag.reject')}
          </button>
          {working ? <Spinner /> : null}
          {failed ? <span role="alert">{t('tag.saveFailed')}</span> : null}
        </span>
      ) : null}
    </span>
  );
}
