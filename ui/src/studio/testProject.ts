// A project summary as the backend lists it, for the studio's tests.
export const project = (id: number, fields: Record<string, unknown> = {}) => ({
  id,
  work_id: 7,
  code: 'RJ01000001',
  work_title: 'Night Rain',
  target_lang: 'en',
  rights: 'own_work',
  rights_note: null,
  status: 'draft',
  lines: 12,
  machine: 10,
  edited: 3,
  locked: 1,
  ...fields,
});
