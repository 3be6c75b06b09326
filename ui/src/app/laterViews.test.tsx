import { act, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { later, LaterHideDialog, LaterSettingsDialog, OnceOpened, preloadLaterViews } from './laterViews';

describe('views loaded on first use', () => {
  const page = viewTestPage();
  afterEach(() => {
    viewStore.setState({ hideAsk: null, settingsOpen: false });
  });

  it('draws a panel from its first opening on and keeps it mounted after it closes', () => {
    let mounts = 0;
    function Panel() {
      useState(() => ++mounts);
      return <p>panel</p>;
    }
    let setOpen: (open: boolean) => void = () => {};
    function Host() {
      const [open, set] = useState(false);
      setOpen = set;
      return (
        <OnceOpened open={open}>
          <Panel />
        </OnceOpened>
      );
    }
    page.render(<Host />);
    expect(screen.queryByText('panel')).toBeNull();
    act(() => setOpen(true));
    expect(screen.getByText('panel')).toBeTruthy();
    act(() => setOpen(false));
    act(() => setOpen(true));
    expect(screen.getByText('panel')).toBeTruthy();
    expect(mounts).toBe(1);
  });

  it('fetches a chunk on first use and shows the view once it is there', async () => {
    installAnsweringShell(() => null);
    viewStore.setState({ hideAsk: [1, 2] });
    page.render(<LaterHideDialog.View />);
    expect(await screen.findByRole('alertdialog')).toBeTruthy();
  });

  it('draws a preloaded view in the same render, without waiting', async () => {
    installAnsweringShell(() => null);
    preloadLaterViews();
    await LaterSettingsDialog.load();
    viewStore.setState({ settingsOpen: true });
    page.render(<LaterSettingsDialog.View />);
    expect(document.querySelector('.settings-dialog')).not.toBeNull();
  });

  it('leaves a view empty when its chunk fails to load, and asks again for a view mounted later', async () => {
    let fail = true;
    let asked = 0;
    const view = later(async () => {
      asked += 1;
      if (fail) throw new Error('no chunk');
      return ({ text }: { text: string }) => <p>{text}</p>;
    });
    const first = page.render(<view.View text="shown" />);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(screen.queryByText('shown')).toBeNull();
    first.unmount();
    fail = false;
    page.render(<view.View text="shown" />);
    expect(await screen.findByText('shown')).toBeTruthy();
    expect(asked).toBe(2);
  });
});
