import { describe, expect, it } from 'vitest';
import type { UsersPort } from '$lib/api/adapters/users';
import type { UserDto } from '$lib/api/types';
import { UsersStore } from './users.svelte';

const ana: UserDto = { id: 7, username: 'ana', displayName: 'Ana', role: 'cashier', active: true, permissions: [] };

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
