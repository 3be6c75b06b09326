import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { ExternalTranslationPanel } from './ExternalTranslationPanel';
import { ENDPOINT_PRESETS, endpointConfig } from './testing';

const SECRET = 'sk-very-secret-4242';

// The backend's side: the stored configuration and the keyring's key.
function endpointBackend() {
  const state = {
    key: null as string | null,
    config: endpointConfig(),
  };
  const shell = installAnsweringShell((command, args) => {
    const config = state.config;
    switch (command) {
      case 'external_translation_config':
        return { ...config };
      case 'set_external_translation_endpoint': {
        if (!String(args.endpointUrl).startsWith('http')) throw 'EXTERNAL_URL.scheme';
        const preset = ENDPOINT_PRESETS.find((item) => item.id === args.provider)!;
        if (typeof args.apiKey === 'string') state.key = args.apiKey.trim() || null;
        Object.assign(config, {
          provider: args.provider,
          endpoint_url: args.endpointUrl,
          model: args.model,
          has_endpoint: true,
          has_key: state.key !== null,
          local: preset.local,
        });
        return { ...config };
      }
      case 'set_external_translation_enabled':
        config.enabled = Boolean(args.enabled);
        config.notice_active = config.enabled;
        return { ...config };
      case 'clear_external_translation_endpoint':
        state.key = null;
        Object.assign(config, { endpoint_url: '', model: '', has_endpoint: false, has_key: false, enabled: false, notice_active: false });
        return { ...config };
    }
    throw `no answer for ${command}`;
  });
  return { state, shell };
}

describe('ExternalTranslationPanel', () => {
  const page = viewTestPage();

  const renderPanel = async () => {
    page.render(<ExternalTranslationPanel open />);
    await screen.findByText('Save');
  };
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
  const toggle = () => screen.getByRole('checkbox', { name: 'Translate with the external service' }) as HTMLInputElement;
  const save = async () => {
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save' })));
  };

  it('sends a typed key once, keeps it out of the cache and storage, and keeps it on a blank save', async () => {
    const { state, shell } = endpointBackend();
    await renderPanel();
    const key = field('API key');
    expect(key.type).toBe('password');
    expect(key.autocomplete).toBe('off');
    expect(key.placeholder).toBe('');

    fireEvent.change(field('Address'), { target: { value: '  https://api.example.test/v1  ' } });
    fireEvent.change(field('Model'), { target: { value: ' small-1 ' } });
    fireEvent.change(key, { target: { value: `  ${SECRET} ` } });
    await save();
    expect(shell.sent('set_external_translation_endpoint')).toEqual([
      { provider: 'openai', endpointUrl: 'https://api.example.test/v1', model: 'small-1', apiKey: SECRET },
    ]);
    expect(state.key).toBe(SECRET);
    await waitFor(() => expect(field('API key').value).toBe(''));
    expect(field('API key').placeholder).toBe('Saved key kept');

    // The key went to the backend and nowhere else.
    const cached = JSON.stringify(page.client.getQueryCache().getAll().map((query) => query.state));
    expect(cached).not.toContain(SECRET);
    expect(JSON.stringify(page.client.getMutationCache().getAll().map((m) => m.state))).not.toContain(SECRET);
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);

    // A blank key field keeps the stored key.
    await save();
    expect(shell.sent('set_external_translation_endpoint')[1]).toMatchObject({ apiKey: null });
    expect(state.key).toBe(SECRET);
    expect(state.config.has_key).toBe(true);

    // A new key replaces it.
    fireEvent.change(field('API key'), { target: { value: 'sk-new' } });
    await save();
    expect(state.key).toBe('sk-new');
    await waitFor(() => expect(field('API key').value).toBe(''));
  });

  it('allows switching on only once an endpoint is stored', async () => {
    const { shell } = endpointBackend();
    await renderPanel();
    expect(toggle().disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Forget' })).toBeNull();

    fireEvent.change(field('Address'), { target: { value: 'https://api.example.test/v1' } });
    await save();
    await waitFor(() => expect(toggle().disabled).toBe(false));
    await act(async () => fireEvent.click(toggle()));
    expect(shell.sent('set_external_translation_enabled')).toEqual([{ enabled: true }]);
    await screen.findByText('Subtitle text is being sent to the external service');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Forget' })));
    expect(shell.sent('clear_external_translation_endpoint')).toHaveLength(1);
    await waitFor(() => expect(toggle().disabled).toBe(true));
    expect(field('Address').value).toBe('');
  });

  it('fills the preset defaults over typed values and hides the key for a local service', async () => {
    endpointBackend();
    await renderPanel();
    expect(field('Address').placeholder).toBe('https://api.example.test/v1');
    fireEvent.change(field('Address'), { target: { value: 'https://mine.example.test' } });
    fireEvent.change(field('Model'), { target: { value: 'mine' } });

    fireEvent.change(screen.getByLabelText('Service'), { target: { value: 'local' } });
    expect(field('Address').value).toBe('http://127.0.0.1:8080/v1');
    expect(field('Model').value).toBe('local-1');
    expect(screen.queryByLabelText('API key')).toBeNull();

    fireEvent.change(screen.getByLabelText('Service'), { target: { value: 'openai' } });
    expect(field('Address').value).toBe('https://api.example.test/v1');
    expect(screen.getByLabelText('API key')).toBeTruthy();
  });

  it('shows a refused address as its message and keeps the drafts', async () => {
    endpointBackend();
    await renderPanel();
    fireEvent.change(field('Address'), { target: { value: 'ftp://x' } });
    fireEvent.change(field('API key'), { target: { value: SECRET } });
    await save();
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).not.toBe('');
    expect(screen.getByRole('alert').textContent).not.toContain('EXTERNAL_URL');
    expect(field('Address').value).toBe('ftp://x');
    expect(field('API key').value).toBe(SECRET);
  });
});
