import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { get } from 'svelte/store';
import { afterEach, describe, expect, test, vi } from 'vitest';
import Checkbox from './Checkbox.svelte';
import Choice from './Choice.svelte';
import HelpText from './HelpText.svelte';
import PageHeader from './PageHeader.svelte';
import CommitFieldHarness from '$lib/testing/harness/CommitFieldHarness.svelte';
import { translate } from '$lib/i18n';
import { helpOpen } from '$lib/stores/app';

afterEach(() => helpOpen.set(false));

describe('commit field', () => {
  test('commits on Enter once, and again only for a new text', async () => {
    const user = userEvent.setup();
    const commit = vi.fn(() => true);
    render(CommitFieldHarness, { start: 'Layer A', commit });
    const field = screen.getByRole('textbox', { name: 'value' });
    await user.clear(field);
    await user.type(field, 'Layer B{Enter}');
    await user.tab();
    expect(commit).toHaveBeenCalledTimes(1);
    expect(commit).toHaveBeenCalledWith('Layer B');
    expect(screen.getByTestId('stored').textContent).toBe('Layer B');
  });

  test.each([
    ['refused', () => false],
    ['failing', () => Promise.reject('O valor não é válido')],
  ])('a %s commit shows the stored value again', async (_name, answer) => {
    const user = userEvent.setup();
    const commit = vi.fn(answer as () => boolean);
    render(CommitFieldHarness, { start: 'Layer A', commit });
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'value' });
    await user.clear(field);
    await user.type(field, 'Layer B');
    await user.tab();
    expect(commit).toHaveBeenCalledWith('Layer B');
    await vi.waitFor(() => expect(field.value).toBe('Layer A'));
  });

  test('a number field commits a number and never a text that is no number', async () => {
    const user = userEvent.setup();
    const commit = vi.fn(() => true);
    render(CommitFieldHarness, { start: 0.35, commit });
    const field = screen.getByRole<HTMLInputElement>('spinbutton', { name: 'value' });
    await user.clear(field);
    await user.type(field, '0.5{Enter}');
    expect(commit).toHaveBeenLastCalledWith(0.5);
    await user.clear(field);
    await user.tab();
    expect(commit).toHaveBeenCalledTimes(1);
    expect(field.value).toBe('0.5');
  });

  test('Escape gives up the typed text without a commit', async () => {
    const user = userEvent.setup();
    const commit = vi.fn(() => true);
    render(CommitFieldHarness, { start: 'Layer A', commit });
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'value' });
    await user.type(field, ' typed{Escape}');
    expect(field.value).toBe('Layer A');
    await user.tab();
    expect(commit).not.toHaveBeenCalled();
  });
});

describe('checkbox', () => {
  test('shows the half-checked state, and a click checks it', async () => {
    const user = userEvent.setup();
    const onchange = vi.fn();
    render(Checkbox, { checked: false, indeterminate: true, label: 'Select all', onchange });
    const box = screen.getByRole('checkbox', { name: 'Select all' });
    expect(box.getAttribute('aria-checked')).toBe('mixed');
    await user.click(box);
    expect(box.getAttribute('aria-checked')).toBe('true');
    expect(onchange).toHaveBeenCalledWith(true);
    await user.click(box);
    expect(box.getAttribute('aria-checked')).toBe('false');
    expect(onchange).toHaveBeenLastCalledWith(false);
  });
});

describe('choice', () => {
  test('keeps values and labels apart, with an optional empty first option', async () => {
    const user = userEvent.setup();
    const onchange = vi.fn();
    const options = [
      { value: '3', label: '3 | Fine' },
      { value: '7', label: '7 | Heavy' },
    ];
    render(Choice, { value: '7', options, placeholder: 'Choose…', label: 'Pen', onchange });
    const select = screen.getByRole<HTMLSelectElement>('combobox', { name: 'Pen' });
    expect([...select.options].map((option) => [option.value, option.text])).toEqual([
      ['', 'Choose…'],
      ['3', '3 | Fine'],
      ['7', '7 | Heavy'],
    ]);
    expect(select.value).toBe('7');
    await user.selectOptions(select, '3 | Fine');
    expect(onchange).toHaveBeenCalledWith('3');
  });
});

describe('help text', () => {
  test('shows bold runs and line breaks, and markup as text', () => {
    const { container } = render(HelpText, {
      text: 'Choose **three** files:\n\n1. **<b>Original</b>**\n<img src=x onerror=alert(1)>',
    });
    const paragraphs = [...container.querySelectorAll('p')];
    expect(paragraphs.map((p) => p.textContent)).toEqual([
      'Choose three files:',
      '1. <b>Original</b>',
      '<img src=x onerror=alert(1)>',
    ]);
    expect([...container.querySelectorAll('strong')].map((s) => s.textContent)).toEqual([
      'three',
      '<b>Original</b>',
    ]);
    expect(container.querySelector('img, b')).toBeNull();
  });
});

describe('page header', () => {
  test('its help toggle follows and sets the shared help flag', async () => {
    const user = userEvent.setup();
    render(PageHeader, {
      title: 'pages.load.title',
      description: 'pages.load.description',
      help: 'pages.load.help',
    });
    expect(screen.queryByTestId('help-text')).toBeNull();
    await user.click(screen.getByRole('button', { name: translate('common.help') }));
    expect(get(helpOpen)).toBe(true);
    const shown = [...screen.getByTestId('help-text').querySelectorAll('p')].map((p) => p.textContent);
    const lines = translate('pages.load.help').replaceAll('**', '').split('\n');
    expect(shown).toEqual(lines.filter((line) => line !== ''));
    expect(
      screen.getByRole('button', { name: translate('common.hideHelp') }).getAttribute('aria-expanded'),
    ).toBe('true');
    helpOpen.set(false);
    await vi.waitFor(() => expect(screen.queryByTestId('help-text')).toBeNull());
  });
});
