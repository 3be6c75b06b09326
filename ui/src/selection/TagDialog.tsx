// Adds tags to works (the view store's `tagAsk`): names typed separated by
// commas (ASCII, ideographic or full-width), the library's smart tags
// offered as suggestions.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { errorText, useI18n } from '../i18n';
import { coreApi, organizerApi } from '../ipc/api';
import { queryFamilies, queryKeys } from '../queryKeys';
import { pickStore, useViewStore, viewStore } from '../stores';
import { DialogFrame, Spinner, useFocusFirst } from '../storeFetch';

// The names in a typed text: split at ",", "、" and "，", trimmed, empty
// pieces dropped.
export function splitTagNames(text: string): string[] {
  return text
    .split(/[,、，]/)
    .map((name) => name.trim())
    .filter((name) => name !== '');
}

function smartTagNames(answer: unknown): string[] {
  if (!Array.isArray(answer)) return [];
  return answer.map((tag) => (typeof tag?.name === 'string' ? tag.name : '')).filter((name) => name !== '');
}

export function TagDialog() {
  const ids = useViewStore((state) => state.tagAsk);
  if (!ids) return null;
  return <TagDialogBody key={ids.join(',')} ids={ids} />;
}

function TagDialogBody({ ids }: { ids: readonly number[] }) {
  const { msg, t } = useI18n();
  const client = useQueryClient();
  const titleId = useId();
  // Plain characters: the id is looked up through the field's `list`.
  const listId = `tag-names-${useId().replace(/[^A-Za-z0-9]/g, '')}`;
  const [text, setText] = useState('');
  const [working, setWorking] = useState(false);
  // The last failure's error text, shown decoded.
  const [failed, setFailed] = useState<string | null>(null);
  const inputRef = useFocusFirst<HTMLInputElement>();
  const smartTags = useQuery({ queryKey: queryKeys.smartTags(), queryFn: () => coreApi.smartTags() });
  const suggestions = smartTagNames(smartTags.data);
  const close = () => viewStore.getState().closeTag();

  const add = async () => {
    const names = splitTagNames(text);
    if (working || ids.length === 0 || names.length === 0) return;
    setWorking(true);
    setFailed(null);
    try {
      await organizerApi.addTags([...ids], names);
      pickStore.getState().setNote({ text: t('sel.tagDone', { works: ids.length, names: names.join(', ') }), failed: [] });
      await Promise.all(
        [queryFamilies.works, queryFamilies.smartTags].map((queryKey) => client.invalidateQueries({ queryKey })),
      ).catch(() => {});
      close();
    } catch (error) {
      setFailed(errorText(error));
      setWorking(false);
    }
  };

  return (
    <DialogFrame labelledBy={titleId} busy={working} onClose={close}>
      <h2 id={titleId}>{t('sel.tagTitle')}</h2>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void add();
        }}
      >
        <input
          ref={inputRef}
          type="text"
          aria-label={t('sel.tagPrompt')}
          placeholder={t('sel.tagPrompt')}
          list={listId}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <datalist id={listId}>
          {suggestions.map((name) => (
            <option key={name} value={name} />
          ))}
        </datalist>
        {failed !== null ? <p role="alert">{msg(failed)}</p> : null}
        <div className="store-dialog-actions">
          <button type="submit" className="is-primary" disabled={working || text.trim() === ''}>
            {working ? <Spinner /> : null}
            {t('info.add')}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
