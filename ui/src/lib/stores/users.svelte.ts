import type { UsersPort } from '$lib/api/adapters/users';
import { isNotSignedIn } from '$lib/api/session-loss';
import type { AssignableRole, CreateUserDto, UserDto } from '$lib/api/types';

export class UsersStore {
	users = $state<UserDto[]>([]);
	/** Until the web gave a first list, the list is loading. */
	loading = $state(true);
	/**
	 * The web refused the list for want of a web session of the user signed in here: a user who signs in
	 * with this till's password holds none, and a web user's ends with each start of the program. (Had the
	 * program lost the user, the page would be showing the sign-in instead.)
	 */
	withoutWebSession = $state(false);

	/** A count of users and a form for a new one belong beside a list, never beside its loading or its refusal. */
	get listShown(): boolean {
		return !this.loading && !this.withoutWebSession;
	}

	constructor(readonly port: UsersPort) {}

	async load(): Promise<void> {
		this.loading = true;
		this.withoutWebSession = false;
		try {
			this.users = await this.port.list();
		} catch (rejection) {
			// Nobody's list is shown to such a user, not even one an earlier user of the page was given.
			if (isNotSignedIn(rejection)) {
				this.users = [];
				this.withoutWebSession = true;
			}
			throw rejection;
		} finally {
			this.loading = false;
		}
	}

	async create(input: CreateUserDto): Promise<UserDto> {
		const created = await this.port.create(input);
		this.users = [...this.users, created];
		return created;
	}

	/** The list changes only once the web has accepted the change; there is no reload. */
	async setActive(user: UserDto): Promise<void> {
		const active = !user.active;
		await this.port.setActive({ id: user.id, active });
		this.users = this.users.map((each) => (each.id === user.id ? { ...each, active } : each));
	}

	async update(id: number, displayName: string, role: AssignableRole): Promise<void> {
		await this.port.update({ id, displayName, role });
		this.users = this.users.map((each) => (each.id === id ? { ...each, displayName, role } : each));
	}

	resetPassword(id: number, password: string) {
		return this.port.resetPassword({ id, password });
	}
}
