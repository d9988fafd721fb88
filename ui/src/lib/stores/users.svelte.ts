import type { UsersPort } from '$lib/api/adapters/users';
import { isNotSignedIn } from '$lib/api/session-loss';
import type { AssignableRole, CreateUserDto, UserDto } from '$lib/api/types';

export class UsersStore {
	users = $state<UserDto[]>([]);
	loading = $state(false);
	/**
	 * The web refused the list to the user signed in here: a user who signed in with this till's password
	 * holds no web session. (Had the program lost the user, the page would be showing the sign-in instead.)
	 */
	signedInHereOnly = $state(false);

	constructor(readonly port: UsersPort) {}

	async load(): Promise<void> {
		this.loading = true;
		this.signedInHereOnly = false;
		try {
			this.users = await this.port.list();
		} catch (rejection) {
			// Nobody's list is shown to such a user, not even one an earlier user of the page was given.
			if (isNotSignedIn(rejection)) {
				this.users = [];
				this.signedInHereOnly = true;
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
