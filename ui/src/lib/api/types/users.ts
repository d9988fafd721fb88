export type Role = 'super_admin' | 'admin' | 'cashier';

export type Permission =
	| 'sell'
	| 'view_cash'
	| 'open_close_cash'
	| 'grant_credit'
	| 'receive_credit_payments'
	| 'manage_catalog'
	| 'void_sale'
	| 'apply_large_discount'
	| 'manage_purchases'
	| 'adjust_stock'
	| 'view_all_reports'
	| 'manage_settings';

export interface UserDto {
	id: number;
	username: string;
	displayName: string;
	role: Role;
	active: boolean;
	permissions: Permission[];
	/** The user signs in through the web, whose user administration then needs this user's web session. */
	signsInThroughWeb: boolean;
}

export interface GoogleRegistration {
	businessName: string;
	taxId: string;
	phone: string;
	address: string;
	receiptFooter: string;
	taxEnabled: boolean;
	remember: boolean;
}

/** The roles an administrator may hand out; the back end refuses any other. */
export type AssignableRole = 'admin' | 'cashier';

export interface CreateUserDto {
	username: string;
	displayName: string;
	password: string;
	role: AssignableRole;
}

export interface UpdateUserDto {
	id: number;
	displayName: string;
	role: AssignableRole;
}

export interface UserActiveDto {
	id: number;
	active: boolean;
}

export interface ResetPasswordDto {
	id: number;
	password: string;
}
