import type { Role, Unit } from '$lib/api/types';

export const unitLabels: Record<Unit, string> = {
	und: 'Unidad',
	kg: 'Kilogramo',
	g: 'Gramo',
	lb: 'Libra',
	l: 'Litro',
	ml: 'Mililitro'
};

/** A super administrator never signs in on a terminal, so it has no label here. */
export const roleLabels: Partial<Record<Role, string>> = {
	admin: 'Administrador',
	cashier: 'Cajero'
};
