import type { CustomersPort } from '$lib/api/adapters/customers';
import type {
	AccountPaymentMethod,
	CustomerAccountDto,
	CustomerDto,
	CustomerListItemDto,
	CustomerQueryDto,
	Money
} from '$lib/api/types';

export class CustomersStore {
	customers = $state<CustomerListItemDto[]>([]);
	loading = $state(false);

	constructor(readonly port: CustomersPort) {}

	async load(query: CustomerQueryDto): Promise<void> {
		this.loading = true;
		try {
			this.customers = await this.port.list(query);
		} finally {
			this.loading = false;
		}
	}

	/** A lookup for choosing a customer; it leaves the customers page's list alone. */
	search(text: string): Promise<CustomerListItemDto[]> {
		return this.port.list({ text, onlyDebtors: false, includeInactive: false });
	}

	account(id: string) {
		return this.port.account(id);
	}

	save(customer: CustomerDto) {
		return this.port.save(customer);
	}

	setActive(id: string, active: boolean) {
		return this.port.setActive(id, active);
	}

	/**
	 * The account after the payment, read again. When the program could not read it after the payment, its
	 * answer is the account as read before with the payment added; a read that fails now leaves that answer,
	 * since the payment itself was made.
	 */
	async receivePayment(
		customerId: string,
		amount: Money,
		method: AccountPaymentMethod,
		reference: string | null
	): Promise<CustomerAccountDto> {
		const answered = await this.port.receivePayment(customerId, amount, method, reference);
		try {
			return await this.port.account(customerId);
		} catch {
			return answered;
		}
	}

	statementPreview(customerId: string) {
		return this.port.statementPreview(customerId);
	}

	statementPrint(customerId: string) {
		return this.port.statementPrint(customerId);
	}

	statementPdf(customerId: string) {
		return this.port.statementPdf(customerId);
	}
}
