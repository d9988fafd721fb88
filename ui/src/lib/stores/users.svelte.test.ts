import { describe, expect, it, vi } from 'vitest';
import type { UsersPort } from '$lib/api/adapters/users';
import type { UserDto } from '$lib/api/types';
import { UsersStore } from './users.svelte';

const ana: UserDto = { id: 7, username: 'ana', displayName: 'Ana', role: 'cashier', active: true, permissions: [], signsInThroughWeb: true };

describe('UsersStore.setActive', () => {
	it.each([
		{ name: 'accepted', setActive: async () => null, active: false },
		{ name: 'refused', setActive: () => Promise.reject('La API rechazó la operación.'), active: true }
	])('the list changes only when the web accepted it ($name)', async ({ setActive, active }) => {
		const store = new UsersStore({ list: async () => [ana], setActive } as unknown as UsersPort);
		await store.load();
		await store.setActive(store.users[0]!).catch(() => undefined);
		expect(store.users[0]!.active).toBe(active);
	});
});

describe('UsersStore.load', () => {
	const refusedWithoutWebSession = { code: 'not_authenticated', message: 'Inicia sesión para continuar.' };
	it.each([
		{
			name: 'a refusal for want of a web session drops the earlier list',
			refusal: refusedWithoutWebSession,
			left: [],
			withoutWebSession: true
		},
		{
			name: 'any other failure leaves the list as it was',
			refusal: 'La API rechazó la operación.',
			left: [ana],
			withoutWebSession: false
		}
	])('$name', async ({ refusal, left, withoutWebSession }) => {
		const list = vi
			.fn<UsersPort['list']>()
			.mockResolvedValueOnce([ana])
			.mockRejectedValueOnce(refusal)
			.mockResolvedValueOnce([ana]);
		const store = new UsersStore({ list } as unknown as UsersPort);
		await store.load();
		await expect(store.load()).rejects.toBe(refusal);
		expect(store.users).toEqual(left);
		expect(store.withoutWebSession).toBe(withoutWebSession);
		expect(store.listShown).toBe(!withoutWebSession);
		// The next list that comes is shown again.
		await store.load();
		expect(store.withoutWebSession).toBe(false);
		expect(store.listShown).toBe(true);
		expect(store.users).toEqual([ana]);
	});

	it('shows no list until the web gave one', async () => {
		let answer: (users: UserDto[]) => void = () => {};
		const store = new UsersStore({ list: () => new Promise((resolve) => (answer = resolve)) } as unknown as UsersPort);
		expect(store.listShown).toBe(false);
		const loaded = store.load();
		expect(store.listShown).toBe(false);
		answer([ana]);
		await loaded;
		expect(store.listShown).toBe(true);
	});
});
