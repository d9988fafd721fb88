import { describe, expect, it } from 'vitest';
import type { CashPort } from '$lib/api/adapters/cash';
import type { CashMovementDto, CashStatusDto } from '$lib/api/types';
import { CashStore } from './cash.svelte';

function drawer(openingFloat: number, movements: CashMovementDto[] = []): CashStatusDto {
	const cashIn = movements.reduce((sum, movement) => sum + movement.amount, 0);
	return {
		session: { id: 'caja-1', openedBy: 7, openedAt: 1, openingFloat, closing: null },
		summary: {
			openingFloat,
			salesCount: 0,
			cashSales: 0,
			transferSales: 0,
			cardSales: 0,
			creditSales: 0,
			cashIn,
			cashOut: 0,
			creditCollectedCash: 0,
			creditCollectedOther: 0,
			voidRefunds: 0,
			totalSales: 0,
			expectedCash: openingFloat + cashIn
		},
		movements
	};
}

const sencillo: CashMovementDto = { id: 'm-1', kind: 'in', amount: 5000, reason: 'Sencillo', userId: 7, createdAt: 2 };
// What another page did meanwhile, seen only by reading the drawer again.
const hielo: CashMovementDto = { id: 'm-2', kind: 'in', amount: 800, reason: 'Hielo', userId: 8, createdAt: 3 };

// A change the program made answers the drawer as it knew it; the page then reads the drawer again and
// shows what that read found, or keeps the answer when the read fails: the change was made all the same.
describe('CashStore after a change', () => {
	const changes = [
		{ change: 'an opening', answer: drawer(20000), run: (store: CashStore) => store.open(20000) },
		{
			change: 'a movement',
			answer: drawer(20000, [sencillo]),
			run: (store: CashStore) => store.addMovement('in', 5000, 'Sencillo')
		},
		{
			change: 'a movement into a drawer closed meanwhile',
			answer: null,
			run: (store: CashStore) => store.addMovement('in', 5000, 'Sencillo')
		}
	];
	const reads = [
		{ read: 'that finds more', status: async () => drawer(20000, [sencillo, hielo]), shown: 'read' },
		{ read: 'that finds it closed', status: async () => null, shown: 'read' },
		{
			read: 'that fails',
			status: () => Promise.reject({ code: 'internal', message: 'disk I/O error' }),
			shown: 'answer'
		}
	];
	it.each(changes.flatMap((change) => reads.map((read) => ({ ...change, ...read }))))(
		'$change, then a read $read',
		async ({ answer, run, status, shown }) => {
			let reads = 0;
			const port = {
				open: async () => answer,
				addMovement: async () => answer,
				status: () => {
					reads += 1;
					return status();
				}
			} as unknown as CashPort;
			const store = new CashStore(port);
			await run(store);
			expect(reads).toBe(1);
			expect(store.status).toEqual(shown === 'read' ? await status() : answer);
			expect(store.isOpen).toBe(store.status !== null);
		}
	);
});
