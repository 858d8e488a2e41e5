import { translate } from '../../i18n';
import { failureMessage, notifications } from '../../stores';

export function showFailure(error: unknown): void {
  notifications.error(`${translate('common.error')}: ${failureMessage(error)}`);
}
