import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { StudioPage } from './StudioPage';
import { project } from './testProject';


const works = [
  { id: 7, title: 'Night Rain', rj_code: 'RJ01000001', circle: 'Blue Hour' },
  { id: 8, title: 'RJ01000002 Morning', rj_code: 'RJ01000002', circle: null },
];

function studioShell(projects: unknown[], createAnswer: unknown = 41) {
  return installAnsweringShell((command) => {
    switch (command) {
      case 'studio_projects':
        return projects;
      case 'list_works':
        return { items: works, total: works.length, next_offset: null };
      case 'studio_create':
        if (createAnswer instanceof Error) throw createAnswer;
        return createAnswer;
      default:
        return [];
    }
  });
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const click = (element: Element) => act(async () => void fireEvent.click(element));

describe('studio project list', () => {
  const page = viewTestPage();
  beforeEach(() => {
    viewStore.setState({ studio: { projectId: null, prefillWorkId: null, prefillTitle: null } });
    viewStore.getState().openToolPage('studio');
  });

  it('shows each project with its code only when the title lacks it, and opens it', async () => {
    studioShell([project(2), project(1, { code: 'RJ09', work_title: 'RJ09 Drops', status: 'final', rights: 'personal' })]);
    page.render(<StudioPage />);
    await screen.findByText('RJ09 Drops');
    const [first, second] = [...document.querySelectorAll('.studio-project')] as HTMLButtonElement[];
    expect(first.querySelector('.studio-code')?.textContent).toBe('RJ01000001');
    expect(first.textContent).toContain('English · Own work · Draft');
    expect(first.textContent).toContain('12 lines · 10 machine · 3 edited · 1 locked');
    expect(second.querySelector('.studio-code')).toBeNull();
    expect(second.textContent).toContain('English · Personal use · Final');
    await click(first);
    expect(viewStore.getState().studio.projectId).toBe(2);
  });

  it('says so when there are no projects', async () => {
    studioShell([]);
    page.render(<StudioPage />);
    await screen.findByText('No projects yet');
  });

  it('opened from a work starts with its title searched, the work chosen and Create enabled', async () => {
    const shell = studioShell([]);
    viewStore.getState().openStudio({ prefillWorkId: 7, prefillTitle: 'Night Rain' });
    page.render(<StudioPage />);
    expect((screen.getByPlaceholderText('Search works') as HTMLInputElement).value).toBe('Night Rain');
    expect(button('Create').disabled).toBe(false);
    const chosen = await screen.findByRole('button', { name: /Night Rain · Blue Hour/ });
    expect(chosen.getAttribute('aria-pressed')).toBe('true');
    expect(button('RJ01000002 Morning').textContent).toBe('RJ01000002 Morning');
    expect(shell.sent('list_works')[0]).toEqual({
      filter: { query: 'Night Rain', root_id: null, kind: null, tag_id: null, favorite: false, needs_review: false },
      offset: 0,
      limit: 30,
    });
  });

  it('keeps the licence fields only while licensed, their text surviving a switch away', async () => {
    const shell = studioShell([], 41);
    page.render(<StudioPage />);
    expect(button('Create').disabled).toBe(true);
    await click(await screen.findByRole('button', { name: /Night Rain/ }));
    expect(screen.queryByLabelText('Licensor')).toBeNull();
    await click(screen.getByLabelText('Licensed'));
    fireEvent.change(screen.getByLabelText('Licensor'), { target: { value: 'Blue Hour' } });
    fireEvent.change(screen.getByLabelText('Licence details'), { target: { value: 'contract 12' } });
    await click(screen.getByLabelText('Own work'));
    expect(screen.queryByLabelText('Licensor')).toBeNull();
    await click(screen.getByLabelText('Licensed'));
    expect((screen.getByLabelText('Licensor') as HTMLInputElement).value).toBe('Blue Hour');
    fireEvent.change(screen.getByLabelText('Subtitle language'), { target: { value: 'ko' } });
    await click(button('Create'));
    expect(shell.sent('studio_create')).toEqual([
      {
        input: {
          work_id: 7,
          target_lang: 'ko',
          rights: 'licensed',
          rights_note: 'contract 12',
          licensor: 'Blue Hour',
          translator: '',
          reviewer: '',
        },
      },
    ]);
    // The backend answers the existing project's id for a repeated work and
    // language; either way the answered project opens.
    expect(viewStore.getState().studio.projectId).toBe(41);
  });

  it('shows a creation failure and stays on the list', async () => {
    studioShell([], new Error('boom'));
    viewStore.getState().openStudio({ prefillWorkId: 7, prefillTitle: 'Night Rain' });
    page.render(<StudioPage />);
    await click(button('Create'));
    expect((await screen.findByRole('alert')).textContent).not.toBe('');
    expect(viewStore.getState().studio.projectId).toBeNull();
  });
});
