import type { Permission, UserDto } from '$lib/api/types';
import type { IconName } from '$lib/components/icons';

export interface Shortcut {
	label: string;
	path: string;
	icon: IconName;
	permission: Permission;
}

const SHORTCUTS: Shortcut[] = [
	{ label: 'Vender', path: '/vender', icon: 'cart', permission: 'sell' },
	{ label: 'Caja', path: '/caja', icon: 'wallet', permission: 'open_close_cash' },
	{ label: 'Clientes', path: '/clientes', icon: 'users', permission: 'grant_credit' },
	{ label: 'Productos', path: '/productos', icon: 'box', permission: 'manage_catalog' },
	{ label: 'Compras', path: '/compras', icon: 'truck', permission: 'manage_purchases' },
	{ label: 'Reportes', path: '/reportes', icon: 'chart', permission: 'view_all_reports' }
];

// A cashier's day is the till; everyone else is pointed at the back office.
const CASHIER_PATHS = ['/vender', '/caja', '/clientes'];
const BACK_OFFICE_PATHS = ['/productos', '/compras', '/reportes'];

export function shortcutsFor(user: UserDto | null): Shortcut[] {
	if (!user) return [];
	const paths = user.role === 'cashier' ? CASHIER_PATHS : BACK_OFFICE_PATHS;
	return SHORTCUTS.filter((shortcut) => user.permissions.includes(shortcut.permission) && paths.includes(shortcut.path));
}

/** "1 venta", "3 ventas". */
export function salesCountText(count: number): string {
	return count === 1 ? '1 venta' : `${count} ventas`;
}
