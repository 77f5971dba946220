import { Navigate, Route, Routes } from 'react-router';
import { LoginGuard, RequireAuth, SetupGuard } from './guards';
import { useHasUser } from './startup';
import { AppLayout } from '@/features/layout/AppLayout';
import { DashboardPage } from '@/features/dashboard/DashboardPage';
import { SetupPage } from '@/features/auth/SetupPage';
import { LoginPage } from '@/features/auth/LoginPage';
import { LeadsPage } from '@/features/pipeline/LeadsPage';
import { LeadDetailPage } from '@/features/pipeline/LeadDetailPage';
import { OpportunitiesPage } from '@/features/pipeline/OpportunitiesPage';
import { OpportunityDetailPage } from '@/features/pipeline/OpportunityDetailPage';
import { DealsPage } from '@/features/pipeline/DealsPage';
import { DealDetailPage } from '@/features/pipeline/DealDetailPage';
import { ContactListPage } from '@/features/contacts/ContactListPage';
import { ContactDetailPage } from '@/features/contacts/ContactDetailPage';
import { CompanyListPage } from '@/features/companies/CompanyListPage';
import { CompanyDetailPage } from '@/features/companies/CompanyDetailPage';
import { TasksPage } from '@/features/tasks/TasksPage';
import { NotesPage } from '@/features/notes/NotesPage';
import { CalendarPage } from '@/features/calendar/CalendarPage';
import { InvoicesPage } from '@/features/invoices/InvoicesPage';
import { InvoiceEditorPage } from '@/features/invoices/InvoiceEditorPage';
import { InvoicingSettingsPage } from '@/features/invoices/InvoicingSettingsPage';
import { ProductsPage } from '@/features/products/ProductsPage';
import { SettingsLayout } from '@/features/settings/SettingsLayout';
import { ProfilePage } from '@/features/settings/ProfilePage';
import { GooglePage } from '@/features/settings/GooglePage';
import { AboutPage } from '@/features/settings/AboutPage';
import { MembersPage } from '@/features/settings/MembersPage';
import { RolesPage } from '@/features/settings/RolesPage';
import { RoleDetailPage } from '@/features/settings/RoleDetailPage';
import { ImportPage } from '@/features/import/ImportPage';
import { SyncPage } from '@/features/settings/SyncPage';

/** The first-run screen, told how to let the app know that an account now exists. */
function SetupRoute() {
  const { setHasUser } = useHasUser();
  return <SetupPage onAccountMade={() => setHasUser(true)} />;
}

/** Every screen of the application, with the guards that decide who may see it. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/setup" element={<SetupGuard><SetupRoute /></SetupGuard>} />
      <Route path="/login" element={<LoginGuard><LoginPage /></LoginGuard>} />
      <Route element={<RequireAuth><AppLayout /></RequireAuth>}>
        <Route path="/" element={<DashboardPage />} />
        <Route path="/leads" element={<LeadsPage />} />
        <Route path="/leads/:id" element={<LeadDetailPage />} />
        <Route path="/contacts" element={<ContactListPage />} />
        <Route path="/contacts/:id" element={<ContactDetailPage />} />
        <Route path="/companies" element={<CompanyListPage />} />
        <Route path="/companies/:id" element={<CompanyDetailPage />} />
        <Route path="/opportunities" element={<OpportunitiesPage />} />
        <Route path="/opportunities/:id" element={<OpportunityDetailPage />} />
        <Route path="/deals" element={<DealsPage />} />
        <Route path="/deals/:id" element={<DealDetailPage />} />
        <Route path="/tasks" element={<TasksPage />} />
        <Route path="/notes" element={<NotesPage />} />
        <Route path="/calendar" element={<CalendarPage />} />
        <Route path="/invoices" element={<InvoicesPage />} />
        <Route path="/invoices/:id" element={<InvoiceEditorPage />} />
        <Route path="/settings" element={<SettingsLayout />}>
          <Route index element={<Navigate to="/settings/profile" replace />} />
          <Route path="profile" element={<ProfilePage />} />
          <Route path="google" element={<GooglePage />} />
          <Route path="about" element={<AboutPage />} />
          <Route path="members" element={<MembersPage />} />
          <Route path="roles" element={<RolesPage />} />
          <Route path="roles/:id" element={<RoleDetailPage />} />
          <Route path="import" element={<ImportPage />} />
          <Route path="products" element={<ProductsPage />} />
          <Route path="invoicing" element={<InvoicingSettingsPage />} />
          <Route path="sync" element={<SyncPage />} />
        </Route>
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
