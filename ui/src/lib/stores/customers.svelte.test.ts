import { describe, expect, it } from 'vitest';
import type { CustomersPort } from '$lib/api/adapters/customers';
import type { CreditEntryDto, CustomerAccountDto } from '$lib/api/types';
import { CustomersStore } from './customers.svelte';

const ana = { id: 'ana', name: 'Ana', document: null, phone: null, creditLimit: null, notes: null, active: true };
const charge: CreditEntryDto = {
	id: 'e-1',
	kind: 'charge',
	amount: 12500,
	receiptNo: 'A-1',
	method: null,
	reference: null,
	userId: 7,
	createdAt: 1
};
const payment: CreditEntryDto = {
	...charge,
	id: 'e-2',
	kind: 'payment',
	amount: -5000,
	receiptNo: null,
	method: 'cash',
	createdAt: 2
};
// The payment's answer: the account as read before it with the payment added.
const answered: CustomerAccountDto = { customer: ana, balance: 7500, entries: [payment, charge] };
// The account as read again, with a payment another page took meanwhile.
const readAgain: CustomerAccountDto = {
	customer: ana,
	balance: 6500,
	entries: [{ ...payment, id: 'e-3', amount: -1000, createdAt: 3 }, payment, charge]
};

describe('CustomersStore.receivePayment', () => {
	it.each([
		{ read: 'that works', account: async () => readAgain, shown: readAgain },
		{
			read: 'that fails',
			account: () => Promise.reject({ code: 'internal', message: 'disk I/O error' }),
			shown: answered
		}
	])('reads the account again after the payment, keeping its answer on a read $read', async ({ account, shown }) => {
		const asked: string[] = [];
		const port = {
			receivePayment: async () => answered,
			account: (id: string) => {
				asked.push(id);
				return account();
			}
		} as unknown as CustomersPort;
		const store = new CustomersStore(port);
		await expect(store.receivePayment('ana', 5000, 'cash', null)).resolves.toEqual(shown);
		expect(asked).toEqual(['ana']);
	});

	it('a refused payment is told as refused and reads nothing', async () => {
		const refusal = { code: 'validation', message: 'Abre la caja primero.' };
		let reads = 0;
		const port = {
			receivePayment: () => Promise.reject(refusal),
			account: async () => {
				reads += 1;
				return readAgain;
			}
		} as unknown as CustomersPort;
		await expect(new CustomersStore(port).receivePayment('ana', 5000, 'cash', null)).rejects.toEqual(refusal);
		expect(reads).toBe(0);
	});
});
