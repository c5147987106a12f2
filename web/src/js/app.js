// The SMS desk: the composition root. It registers the screens with the navigation
// and runs the start sequence; the frame, the screens and the shared pieces live in
// app/. The bridge, storage and gateway live in their own scripts and meet here
// through window.Quorin.
import { registerScreen, show } from './app/nav.js';
import { start, logoDelay } from './app/start.js';
import { showStartFailure } from './app/failure.js';
import { dashboardScreen } from './app/screens/dashboard.js';
import { contactsScreen } from './app/screens/contacts.js';
import { composeScreen, validateCompose } from './app/screens/compose.js';
import { historyScreen } from './app/screens/history.js';
import { settingsScreen } from './app/screens/settings.js';
import { restoreScreen } from './app/screens/restore.js';
import { importContactsText } from './app/contact-import.js';
import { receiptLayout } from './app/receipts.js';
import { refreshDelivery } from './app/delivery.js';
import { backupArchive, saveBackup } from './app/backup.js';
import { normalizeSearch } from './shared/search.js';

registerScreen('dashboard', dashboardScreen);
registerScreen('contacts', contactsScreen);
registerScreen('compose', composeScreen);
registerScreen('history', historyScreen);
registerScreen('settings', settingsScreen);
registerScreen('restore', restoreScreen);

window.Quorin.app = { logoDelay, validateCompose, importContactsText, receiptLayout, show, normalizeSearch, refreshDelivery, backupArchive, saveBackup };
start().catch((error) => showStartFailure(error, 0));
