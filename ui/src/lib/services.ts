/**
 * The client services: one instance of each store for the life of the page, built in this order
 * when the root layout loads. Pages and dialogs import these instances; none builds its own.
 */
import { authAdapter } from './api/adapters/auth';
import { businessAdapter } from './api/adapters/business';
import { cashAdapter } from './api/adapters/cash';
import { catalogAdapter } from './api/adapters/catalog';
import { customersAdapter } from './api/adapters/customers';
import { inventoryAdapter } from './api/adapters/inventory';
import { reportsAdapter } from './api/adapters/reports';
import { saleAdapter } from './api/adapters/sale';
import { updateAdapter } from './api/adapters/update';
import { usersAdapter } from './api/adapters/users';
import { invoke } from './api/bridge';
import { watchingSignIn } from './api/session-loss';
import { BrowserThemeAdapter } from './api/theme';
import { ShellWindowAdapter, WindowControls } from './api/window';
import { AuthStore } from './stores/auth.svelte';
import { BusinessStore } from './stores/business.svelte';
import { CashStore } from './stores/cash.svelte';
import { CatalogStore } from './stores/catalog.svelte';
import { CustomersStore } from './stores/customers.svelte';
import { InventoryStore } from './stores/inventory.svelte';
import { ReportsStore } from './stores/reports.svelte';
import { SaleStore } from './stores/sale.svelte';
import { ThemeStore } from './stores/theme.svelte';
import { ToastStore } from './stores/toast.svelte';
import { UpdateStore } from './stores/update.svelte';
import { UsersStore } from './stores/users.svelte';

export const windowControls = new WindowControls(new ShellWindowAdapter());
export const auth = new AuthStore(authAdapter(invoke));
// Every other call refused as not signed in brings the sign-in back, unless the program still has the page's user.
const signedInCall = watchingSignIn(invoke, auth);
export const theme = new ThemeStore(new BrowserThemeAdapter());
export const business = new BusinessStore(businessAdapter(signedInCall));
export const catalog = new CatalogStore(catalogAdapter(signedInCall));
export const cash = new CashStore(cashAdapter(signedInCall));
export const sale = new SaleStore(saleAdapter(signedInCall));
export const inventory = new InventoryStore(inventoryAdapter(signedInCall));
export const customers = new CustomersStore(customersAdapter(signedInCall));
export const reports = new ReportsStore(reportsAdapter(signedInCall));
export const updates = new UpdateStore(updateAdapter(signedInCall));
export const toasts = new ToastStore();
export const users = new UsersStore(usersAdapter(signedInCall));

export { errorText } from './api/error-text';
export { formatDateTime, formatMoney, formatQuantity, formatTime } from './format/format';
export { roleLabels, unitLabels } from './format/labels';
