import type { UserDto } from '$lib/api/types';

/** A signed-in cashier with the cashier's permissions, for the session's tests. */
export const cashierFixture: UserDto = {
	id: 2,
	username: 'cajero',
	displayName: 'Camila',
	role: 'cashier',
	active: true,
	permissions: ['sell', 'view_cash', 'open_close_cash', 'grant_credit', 'receive_credit_payments'],
	signsInThroughWeb: false
};
