import type { UsersPort } from '$lib/api/adapters/users';
import { errorText } from '$lib/api/error-text';
import { isNotSignedIn } from '$lib/api/session-loss';
import type { AssignableRole, CreateUserDto, UserDto } from '$lib/api/types';

/**
 * A till without the web API answers this to every users command. Its page stays that of a business with
 * no users yet, whose form for a new user answers the same sentence.
 */
const WITHOUT_WEB_API = 'La administración de usuarios requiere conexión con la web.';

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
	/** The program's answer when the list could not be loaded for any other reason. */
	loadFailure = $state<string | null>(null);

	/** A count of users and a form for a new one belong beside a list, never beside its loading or its refusal. */
	get listShown(): boolean {
		return !this.loading && !this.withoutWebSession && this.loadFailure === null;
	}

	constructor(readonly port: UsersPort) {}

	/** Never rejects: what kept the list away is in `withoutWebSession` or `loadFailure`. */
	async load(): Promise<void> {
		this.loading = true;
		this.withoutWebSession = false;
		this.loadFailure = null;
		try {
			this.users = await this.port.list();
		} catch (rejection) {
			// No list stands in for one that was not given, not even an earlier one: it would read as the
			// business's users now.
			this.users = [];
			if (isNotSignedIn(rejection)) this.withoutWebSession = true;
			else if (errorText(rejection) !== WITHOUT_WEB_API) this.loadFailure = errorText(rejection);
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
