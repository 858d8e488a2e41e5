// The window shell's own texts (About and Settings windows, the update notice it shows). They
// are a table apart from the application's: the same family names carry other texts here (the
// shell's update.install is "Instalar e reiniciar", the application's "Actualizar e reiniciar"),
// so the two are never merged.

import { derived, type Readable } from 'svelte/store';
import { currentLocale, fillParams, isLocale, localeStore, type Locale, type TextParams } from './index';
import type { SameShape } from './types';

/** The product settings behind the About page's legal line and site link. */
export const PRODUCT_LEGAL_NOTICE = '© {year} TARLO. Kavon Delva.';
export const PRODUCT_SITE_HOST = 'tarlo.pt';

const shellPt = {
  common: {
    ok: 'OK',
    cancel: 'Cancelar',
    close: 'Fechar',
    save: 'Guardar',
    dontSave: 'Não guardar',
    open: 'Abrir…',
    beta: 'Beta',
    version: 'Versão',
    recent: 'Recentes',
  },
  settings: {
    title: 'Definições',
    windowTitleWindows: 'Opções',
    general: 'Geral',
    updates: 'Actualizações',
    language: 'Idioma',
    languageSystem: 'Sistema',
    appearance: 'Aparência',
    privacy: 'Privacidade',
    telemetry: 'Enviar estatísticas de utilização anónimas',
    telemetryHelp: 'Ajuda a melhorar a app. Não inclui nomes de ficheiros nem conteúdo.',
  },
  theme: {
    system: 'Sistema',
    light: 'Claro',
    dark: 'Escuro',
  },
  update: {
    check: 'Procurar actualizações',
    checking: 'A procurar…',
    upToDate: 'Tem a versão mais recente.',
    available: 'Há uma versão nova: {version}.',
    install: 'Instalar e reiniciar',
    later: 'Mais tarde',
    offline: 'Sem ligação. Tente de novo quando estiver ligado à internet.',
  },
  about: {
    title: 'Acerca do {app}',
    thirdParty: 'Licenças de terceiros',
    legalNotice: PRODUCT_LEGAL_NOTICE,
    website: PRODUCT_SITE_HOST,
  },
};

const shellEn: SameShape<typeof shellPt> = {
  common: {
    ok: 'OK',
    cancel: 'Cancel',
    close: 'Close',
    save: 'Save',
    dontSave: 'Don’t Save',
    open: 'Open…',
    beta: 'Beta',
    version: 'Version',
    recent: 'Recent',
  },
  settings: {
    title: 'Settings',
    windowTitleWindows: 'Options',
    general: 'General',
    updates: 'Updates',
    language: 'Language',
    languageSystem: 'System',
    appearance: 'Appearance',
    privacy: 'Privacy',
    telemetry: 'Send anonymous usage statistics',
    telemetryHelp: 'Helps improve the app. File names and content are never included.',
  },
  theme: {
    system: 'System',
    light: 'Light',
    dark: 'Dark',
  },
  update: {
    check: 'Check for Updates',
    checking: 'Checking…',
    upToDate: 'You have the latest version.',
    available: 'A new version is available: {version}.',
    install: 'Install and Restart',
    later: 'Later',
    offline: 'No connection. Try again when you’re connected to the internet.',
  },
  about: {
    title: 'About {app}',
    thirdParty: 'Third-Party Licenses',
    legalNotice: PRODUCT_LEGAL_NOTICE,
    website: PRODUCT_SITE_HOST,
  },
};

export type ShellTable = typeof shellPt;
export type ShellFamily = keyof ShellTable;
export type ShellMember<F extends ShellFamily> = keyof ShellTable[F] & string;

export const SHELL_TABLES: Readonly<Record<Locale, SameShape<ShellTable>>> = { pt: shellPt, en: shellEn };

export type ShellText = <F extends ShellFamily>(
  family: F,
  member: ShellMember<F>,
  params?: TextParams,
) => string;

function shellTextIn(lang: unknown): ShellText {
  const table = SHELL_TABLES[isLocale(lang) ? lang : 'pt'];
  return <F extends ShellFamily>(family: F, member: ShellMember<F>, params?: TextParams) =>
    fillParams((table[family] as Readonly<Record<string, string>>)[member], params);
}

/** A shell text in the given language, by default the one in effect ("pt" for any other code). */
export function shellText<F extends ShellFamily>(
  family: F,
  member: ShellMember<F>,
  params?: TextParams,
  lang: unknown = currentLocale(),
): string {
  return shellTextIn(lang)(family, member, params);
}

/** The shell's lookup for the language in effect, for components. */
export const shellT: Readable<ShellText> = derived<Readable<Locale>, ShellText>(localeStore, shellTextIn);
