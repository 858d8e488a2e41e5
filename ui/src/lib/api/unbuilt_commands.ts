// Commands that the front end already has wrappers for but the native side does not register
// yet. The contract test lets a wrapper name a command only when it is registered or listed
// here, so a wrapper with a misspelt name or a command that was renamed on one side fails at
// once. Each command leaves this list in the change that registers it (the test fails while a
// registered command is still listed); when every command has landed the list is empty.
export const UNBUILT_COMMANDS: readonly string[] = [];
