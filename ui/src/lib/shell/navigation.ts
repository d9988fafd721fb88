import type { IconName } from '$lib/components/icons';
import type { Permission, Role, UserDto } from '$lib/api/types';

export interface NavEntry {
	label: string;
	path: string;
	icon: IconName;
	permission?: Permission;
	/** Without a list every role sees the entry. */
	roles?: Role[];
}

/**
 * Selling pages are listed for cashiers and back-office pages for administrators. "Ventas" is listed for
 * both: an administrator voids earlier sales from there, and the window has no address bar to reach it
 * otherwise.
 */
export const navEntries: NavEntry[] = [
	{ label: 'Inicio', path: '/', icon: 'home' },
	{ label: 'Vender', path: '/vender', icon: 'cart', permission: 'sell', roles: ['cashier'] },
	{ label: 'Ventas', path: '/ventas', icon: 'receipt', permission: 'sell', roles: ['cashier', 'admin'] },
	{ label: 'Clientes', path: '/clientes', icon: 'users', permission: 'grant_credit', roles: ['cashier'] },
	{ label: 'Caja', path: '/caja', icon: 'wallet', permission: 'view_cash', roles: ['cashier'] },
	{ label: 'Productos', path: '/productos', icon: 'box', permission: 'manage_catalog', roles: ['admin'] },
	{ label: 'Inventario', path: '/inventario', icon: 'layers', permission: 'adjust_stock', roles: ['admin'] },
	{ label: 'Compras', path: '/compras', icon: 'truck', permission: 'manage_purchases', roles: ['admin'] },
	{ label: 'Reportes', path: '/reportes', icon: 'chart', permission: 'view_all_reports', roles: ['admin'] },
	{ label: 'Usuarios', path: '/usuarios', icon: 'users', permission: 'manage_settings', roles: ['admin'] },
	{ label: 'Ajustes', path: '/ajustes', icon: 'sliders' }
];

export function visibleEntries(user: UserDto | null, can: (permission: Permission) => boolean): NavEntry[] {
	return navEntries.filter(
		(entry) =>
			(!entry.roles || (user !== null && entry.roles.includes(user.role))) &&
			(!entry.permission || can(entry.permission))
	);
}
