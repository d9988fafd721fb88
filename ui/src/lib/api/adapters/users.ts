import type { Invoke } from '../bridge';
import type { CreateUserDto, ResetPasswordDto, UpdateUserDto, UserActiveDto } from '../types';

export function usersAdapter(invoke: Invoke) {
	return {
		list: () => invoke('users_list', {}),
		create: (input: CreateUserDto) => invoke('users_create', { input }),
		update: (input: UpdateUserDto) => invoke('users_update', { input }),
		setActive: (input: UserActiveDto) => invoke('users_set_active', { input }),
		resetPassword: (input: ResetPasswordDto) => invoke('users_reset_password', { input })
	};
}

export type UsersPort = ReturnType<typeof usersAdapter>;
