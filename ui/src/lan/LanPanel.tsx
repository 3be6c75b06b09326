// "Listen on phone": the button in the viewer's header and its pop-over,
// which starts and stops the LAN server, keeps the server's track in step
// with the viewer and shows the address as text and as a QR code.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { errorText, useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { shellBridge } from '../ipc/shell';
import { queryKeys } from '../queryKeys';
import { statusTargets } from '../transcript';
import { useTranslationStatus } from '../translation';
import { buildLanLines, type NowPlayingInput } from './lanLines';
import { QrCodeImage } from './QrCodeImage';
import './lan.css';
import { Icon } from '../icons';

export const LAN_STATUS_POLL_MS = 5000;
export const COPIED_MS = 1500;

interface LanInfo {
  ip: string;
  port: number;
  url: string;
  token: string;
}

interface LanStatus {
  running: boolean;
  info: LanInfo | null;
}

function readStatus(answer: unknown): LanStatus {
  const raw = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  const info = raw.info && typeof raw.info === 'object' ? (raw.info as Record<string, unknown>) : null;
  return {
    running: raw.running === true,
    info:
      info && typeof info.url === 'string' && info.url !== ''
        ? { ip: String(info.ip ?? ''), port: Number(info.port ?? 0), url: info.url, token: String(info.token ?? '') }
        : null,
  };
}

export interface LanPanelProps {
  mediaId: number;
  title: string;
  compact?: boolean;
}

export function LanPanel(props: LanPanelProps) {
  return shellBridge() ? <LanPanelInShell {...props} /> : null;
}

async function trackOf(mediaId: number, title: string, targets: readonly string[]): Promise<NowPlayingInput> {
  return { mediaId, title, durationMs: 0, lines: await buildLanLines(mediaId, targets) };
}

function LanPanelInShell({ mediaId, title, compact = false }: LanPanelProps) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState<'start' | 'stop' | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const status = useQuery({
    queryKey: queryKeys.lanStatus(),
    queryFn: async () => readStatus(await coreApi.lanStatus()),
    refetchInterval: LAN_STATUS_POLL_MS,
  });
  const targets = statusTargets(useTranslationStatus().data);
  const targetsKey = targets.join('+');
  const running = status.data?.running === true;
  const info = status.data?.info ?? null;
  const sentKey = useRef<string | null>(null);
  const generation = useRef(0);
  const key = `${mediaId}\n${title}\n${targetsKey}`;

  useEffect(() => {
    if (!running || sentKey.current === key) return;
    const asked = ++generation.current;
    void (async () => {
      try {
        const track = await trackOf(mediaId, title, targetsKey === '' ? [] : targetsKey.split('+'));
        if (asked !== generation.current) return;
        sentKey.current = key;
        await coreApi.lanUpdate(track);
      } catch {
        // the next change sends again
      }
    })();
  }, [running, key, mediaId, title, targetsKey]);

  const refresh = () => client.invalidateQueries({ queryKey: queryKeys.lanStatus() });

  const start = async () => {
    setBusy('start');
    setStartError(null);
    try {
      const track = await trackOf(mediaId, title, targets);
      await coreApi.lanStart(track);
      sentKey.current = key;
      await refresh();
    } catch (failure) {
      setStartError(errorText(failure));
    } finally {
      setBusy(null);
    }
  };

  const stop = async () => {
    setBusy('stop');
    try {
      await coreApi.lanStop();
    } catch {
      // the status shows what is true
    }
    sentKey.current = null;
    await refresh();
    setBusy(null);
  };

  const copy = async (url: string) => {
    try {
      await navigator.clipboard.writeText(url);
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // nothing copied
    }
  };

  let body;
  if (!running) {
    body = (
      <>
        {startError !== null ? <p className="lan-error" role="alert">{msg(startError)}</p> : null}
        <button type="button" className="is-primary" disabled={busy === 'start'} onClick={() => void start()}>
          {busy === 'start' ? t('lan.starting') : t('lan.button')}
        </button>
      </>
    );
  } else if (!info) {
    body = <p>{t('lan.starting')}</p>;
  } else {
    body = (
      <>
        <QrCodeImage text={info.url} label={info.url} />
        <p>{t('lan.scan')}</p>
        <p className="lan-url">{info.url}</p>
        <button type="button" onClick={() => void copy(info.url)}>
          {copied ? t('lan.copied') : t('lan.copy')}
        </button>
        <p className="lan-wifi">{t('lan.wifi')}</p>
        <button type="button" disabled={busy === 'stop'} onClick={() => void stop()}>
          {t('lan.stop')}
        </button>
      </>
    );
  }

  return (
    <div className="lan-panel">
      <button
        type="button"
        className="lan-button"
        aria-pressed={running}
        aria-expanded={open}
        aria-label={compact ? t('lan.button') : undefined}
        title={t('lan.button')}
        onClick={() => setOpen(!open)}
      >
        <Icon name="signal" />
        {compact ? null : ` ${t('lan.button')}`}
      </button>
      {open ? <div className="lan-popover">{body}</div> : null}
    </div>
  );
}
