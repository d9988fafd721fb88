import type { AssignableRole, Role } from '$lib/api/types';
import type { SelectOption } from '$lib/components/types';

export const roleOptions: SelectOption<AssignableRole>[] = [
	{ value: 'cashier', label: 'Cajero' },
	{ value: 'admin', label: 'Administrador' }
];

/** Anyone who is not an administrator is shown as a cashier. */
export function roleText(role: Role): string {
	return role === 'admin' ? 'Administrador' : 'Cajero';
}

/** The role an edit starts from; only the two offered can be chosen. */
export function editableRole(role: Role): AssignableRole {
	return role === 'admin' ? 'admin' : 'cashier';
}
