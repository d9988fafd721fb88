import type { Invoke } from '../bridge';
import type { AccountPaymentMethod, CustomerDto, CustomerQueryDto, Money } from '../types';

/** Customers, their accounts and their statements. */
export function customersAdapter(invoke: Invoke) {
	return {
		list: (query: CustomerQueryDto) => invoke('customer_list', { query }),
		account: (id: string) => invoke('customer_account', { id }),
		save: (customer: CustomerDto) => invoke('customer_save', { customer }),
		setActive: (id: string, active: boolean) => invoke('customer_set_active', { id, active }),
		receivePayment: (customerId: string, amount: Money, method: AccountPaymentMethod, reference: string | null) =>
			invoke('customer_receive_payment', { customerId, amount, method, reference }),
		statementPreview: (customerId: string) => invoke('statement_preview', { customerId }),
		statementPrint: (customerId: string) => invoke('statement_print', { customerId }),
		statementPdf: (customerId: string) => invoke('statement_pdf', { customerId })
	};
}

export type CustomersPort = ReturnType<typeof customersAdapter>;
