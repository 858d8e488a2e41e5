// The stores and functions shared by the shell and the pages.

export * from './app';
export * from './busy';
export * from './data';
export * from './format';
export * from './history';
export * from './notifications';
export * from './page_state';
